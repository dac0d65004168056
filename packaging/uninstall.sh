#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Removes what ./install.sh (or ./install.sh --system, given the same option) put in place:
# the files and the folders its manifest lists, and nothing else. A folder that holds
# something of the user's own by now stays, and so does a file that an installed package owns.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

if [ ! -f "$manifest" ]; then
    echo "uninstall.sh: no Tavelo install found (no $manifest)" >&2
    exit 1
fi

# Only paths inside the places an install writes to are removed, whatever the manifest says:
# Tavelo's own bundles, programs and files, folders there or on the way to them.
inside() { # kind (f or d), path
    local root
    for root in "${installed_paths[@]}" "${legacy_paths[@]}"; do
        case "$2" in "$root" | "$root"/*) return 0 ;; esac
    done
    [ "$1" = f ] && return 1
    local on_the_way
    for on_the_way in "${installed_dirs[@]}" "${legacy_paths[@]}"; do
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
files=()
for entry in "${entries[@]}"; do
    [ "${entry%% *}" = f ] && files+=("${entry#f }")
done
owned=$(owned_by_packages "${files[@]}")
for file in "${files[@]}"; do
    if [ -n "$owned" ] && grep -qxF -- "$file" <<<"$owned"; then
        echo "uninstall.sh: kept $file: an installed package owns it now" >&2
    else
        rm -f "$file"
    fi
done
rm -f "$manifest"
# A folder made by the install that holds nothing now but the index the desktop's tools keep of
# it (update-desktop-database's, run by package installs, gtk-update-icon-cache's) goes too.
for ((i = ${#entries[@]} - 1; i >= 0; i--)); do
    entry=${entries[i]}
    [ "${entry%% *}" = d ] || continue
    dir=${entry#d }
    for index in mimeinfo.cache icon-theme.cache; do
        if [ -f "$dir/$index" ] && [ "$(ls -A "$dir")" = "$index" ]; then
            rm -f "$dir/$index"
        fi
    done
    rmdir "$dir" 2>/dev/null || true
done
echo "Removed Tavelo from $vst3_dir, $lv2_dir, $bin_dir and $share_dir."
