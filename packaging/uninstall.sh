#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Removes what ./install.sh (or ./install.sh --system, given the same option) put in place:
# the files and the folders its manifest lists, and nothing else. A file that is no longer
# what was installed there (the user's own since), a file that an installed package owns and
# a folder that holds something of the user's own by now stay.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage() {
    echo "usage: $(basename "$0") [--system]"
    echo "  --system   remove what install.sh --system put into /usr/local (as root)"
}
where=
for arg in "$@"; do
    case "$arg" in
        --system) where=--system ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
. "$here/places.sh"
places "$where"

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
    parse_entry "$entry"
    if [[ "$kind" != [fd] || "$path" == *"/.."* ]] || ! inside "$kind" "$path"; then
        echo "uninstall.sh: $manifest names $path, outside what an install writes; nothing removed" >&2
        exit 1
    fi
done

# Files first, then the manifest, then the folders, deepest first.
read_manifests "$manifest"
files=()
for entry in "${entries[@]}"; do
    parse_entry "$entry"
    [ "$kind" = f ] && files+=("$path")
done
# A bundle goes whole or not at all: with one of its files changed since (another build of
# Tavelo copied over it, say), every file of it stays, so that no host finds half a bundle.
kept_bundles=()
for bundle in "${bundle_paths[@]}" "${legacy_paths[@]}"; do
    for file in "${files[@]}"; do
        case "$file" in "$bundle"/*) ;; *) continue ;; esac
        if exists "$file" && ! still_installed "$file"; then
            echo "uninstall.sh: kept $bundle: $file in it is not what install.sh put there any more" >&2
            kept_bundles+=("$bundle/")
            break
        fi
    done
done
in_kept_bundle() { # file
    local bundle
    for bundle in "${kept_bundles[@]}"; do
        case "$1" in "$bundle"*) return 0 ;; esac
    done
    return 1
}
owned=$(owned_by_packages "${files[@]}")
for file in "${files[@]}"; do
    if in_kept_bundle "$file"; then
        continue
    elif [ -n "$owned" ] && grep -qxF -- "$file" <<<"$owned"; then
        echo "uninstall.sh: kept $file: an installed package owns it now" >&2
    elif still_installed "$file"; then
        rm -f "$file"
    elif exists "$file"; then
        echo "uninstall.sh: kept $file: it is not what install.sh put there any more" >&2
    fi
done
rm -f "$manifest"
# A folder made by the install that holds nothing now but the index the desktop's tools keep of
# it (update-desktop-database's, run by package installs, gtk-update-icon-cache's) goes too.
for ((i = ${#entries[@]} - 1; i >= 0; i--)); do
    parse_entry "${entries[i]}"
    [ "$kind" = d ] || continue
    dir=$path
    for index in mimeinfo.cache icon-theme.cache; do
        if [ -f "$dir/$index" ] && [ "$(ls -A "$dir")" = "$index" ]; then
            rm -f "$dir/$index"
        fi
    done
    rmdir "$dir" 2>/dev/null || true
done
echo "Removed what install.sh${where:+ $where} put in place."
