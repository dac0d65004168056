#!/usr/bin/env bash
# Removes what ./install.sh (or ./install.sh --system, given the same option) put in place:
# the files and the folders its manifest lists, and nothing else. A folder that holds
# something of the user's own by now stays.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

if [ ! -f "$manifest" ]; then
    echo "uninstall.sh: no Tavelo install found (no $manifest)" >&2
    exit 1
fi

# Only paths inside the places an install writes to are removed, whatever the manifest says:
# files in Tavelo's own bundles and programs, folders there or on the way to them.
inside() { # kind (f or d), path
    local root
    for root in "$vst3_dir/Tavelo.vst3" "$lv2_dir/Tavelo.lv2" "$bin_dir/tavelo" "$bin_dir/tavelo-render"; do
        case "$2" in "$root" | "$root"/*) return 0 ;; esac
    done
    [ "$1" = f ] && return 1
    local on_the_way
    for on_the_way in "$vst3_dir" "$lv2_dir" "$bin_dir" "$(dirname "$manifest")"; do
        case "$on_the_way/" in "$2"/*) return 0 ;; esac
    done
    return 1
}

readarray -t entries <"$manifest"
for entry in "${entries[@]}"; do
    kind=${entry%% *} path=${entry#? }
    if [[ "$kind" != [fd] || "$path" == *"/.."* ]] || ! inside "$kind" "$path"; then
        echo "uninstall.sh: $manifest names $path, outside what an install writes; nothing removed" >&2
        exit 1
    fi
done

# Files first, then the manifest, then the folders, deepest first.
for entry in "${entries[@]}"; do
    [ "${entry%% *}" = f ] && rm -f "${entry#f }"
done
rm -f "$manifest"
for ((i = ${#entries[@]} - 1; i >= 0; i--)); do
    entry=${entries[i]}
    [ "${entry%% *}" = d ] && { rmdir "${entry#d }" 2>/dev/null || true; }
done
echo "Removed Tavelo from $vst3_dir, $lv2_dir and $bin_dir."
