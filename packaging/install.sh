#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs Tavelo from this folder: for this user into ~/.vst3, ~/.lv2, ~/.local/bin and
# ~/.local/share, or with --system into /usr/local/lib/vst3, /usr/local/lib/lv2,
# /usr/local/bin and /usr/local/share (as root). Every file and folder it makes is listed in a
# manifest, with each file's SHA-256, which ./uninstall.sh reads to remove exactly those. A
# file of the same name that it did not install (or that has changed since) is replaced only
# with --force.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage() {
    echo "usage: $(basename "$0") [--force] [--system]"
    echo "  --force    replace files and bundles of Tavelo's names that no install of Tavelo put"
    echo "             there, or that have changed since (without it, install.sh names them and"
    echo "             installs nothing)"
    echo "  --system   install for all users into /usr/local (as root)"
}
force=0 where=
for arg in "$@"; do
    case "$arg" in
        --force) force=1 ;;
        --system) where=--system ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
. "$here/places.sh"
places "$where"

# A file a package owns is the package's to replace.
readarray -t present < <(find "${installed_paths[@]}" -type f 2>/dev/null || true)
owned=$(owned_by_packages "${present[@]}")
if [ -n "$owned" ]; then
    echo "install.sh: an installed package owns $(head -1 <<<"$owned"); nothing installed" >&2
    exit 1
fi

# Anything in the way that an earlier install did not put there (the user's own build of the
# plug-in, a script of theirs named tavelo) is theirs: named, and kept unless --force. What
# the main command of a source checkout installed is Tavelo's too.
read_manifests "$manifest" ${build_manifest:+"$build_manifest"}
for i in "${!installed_paths[@]}"; do
    check_in_the_way "$here/${item_sources[i]}" "${installed_paths[i]}"
done
if [ "${#in_the_way[@]}" -gt 0 ] && [ "$force" = 0 ]; then
    echo "install.sh: these are not from an earlier install of Tavelo, and installing would replace them:" >&2
    printf '  %s\n' "${in_the_way_why[@]}" >&2
    echo "install.sh: nothing installed; move them away, or run $0 --force${where:+ $where} to replace them" >&2
    exit 1
fi
# A folder on the way that is a file stops the install before anything changes.
for dir in "${installed_dirs[@]}"; do
    while [ "$dir" != / ] && [ ! -d "$dir" ]; do
        if exists "$dir"; then
            echo "install.sh: $dir is in the way of a folder it installs into; nothing installed" >&2
            exit 1
        fi
        dir=$(dirname "$dir")
    done
done

for path in "${in_the_way[@]}"; do
    echo "install.sh: replacing $path (--force)"
    rm -rf -- "$path"
done
# A previous install from a tarball goes first, so an upgrade leaves nothing of the old one.
# What else is in its folders (the user's own files) stays where it is.
if [ -f "$manifest" ]; then
    bash "$here/uninstall.sh" ${where:+"$where"}
fi

entries=()
# Makes the folder and every missing parent, noting each one made.
make_dir() {
    local dir=$1
    [ -d "$dir" ] && return 0
    make_dir "$(dirname "$dir")"
    mkdir "$dir"
    entries+=("d $dir")
}
put_file() { # source, destination, mode
    make_dir "$(dirname "$2")"
    install -m "$3" "$1" "$2"
    entries+=("f $(sha256_of "$2") $2")
}
put_bundle() { # source folder, destination folder: over what is there, removing nothing
    make_dir "$2"
    local file
    while IFS= read -r file; do
        make_dir "$2/$(dirname "$file")"
        install -m 0644 "$1/$file" "$2/$file"
        entries+=("f $(sha256_of "$2/$file") $2/$file")
    done < <(cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

make_dir "$(dirname "$manifest")"
entry=$(mktemp)
trap 'rm -f "$entry" "$manifest.new"' EXIT
for i in "${!installed_paths[@]}"; do
    src=$here/${item_sources[i]} dest=${installed_paths[i]}
    case "$src" in
        */bin/*) put_file "$src" "$dest" 0755 ;;
        # The desktop entry starts the program installed here, whether or not its folder is in PATH.
        *.desktop)
            sed "s|^Exec=.*|Exec=$bin_dir/tavelo|" "$src" >"$entry"
            put_file "$entry" "$dest" 0644
            ;;
        *) if [ -d "$src" ]; then put_bundle "$src" "$dest"; else put_file "$src" "$dest" 0644; fi ;;
    esac
    # After each one, so that an install cut short still lists what it put in place.
    printf '%s\n' "${entries[@]}" >"$manifest.new"
    mv "$manifest.new" "$manifest"
done

echo "Installed Tavelo:"
for path in "${installed_paths[@]}"; do echo "  $path"; done
echo "The standalone program is in the applications menu as Tavelo; man tavelo and man tavelo-render"
echo "describe both programs. $manifest lists what is installed (./uninstall.sh${where:+ $where} removes it)."
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "Note: $bin_dir is not in PATH; add it to run tavelo and tavelo-render by name." ;;
esac

# Another copy where hosts look too (the Debian package's, another install's): hosts list
# Tavelo twice, and which one they load is theirs to choose.
others=()
for other in "${bundle_places[@]}"; do
    if [ ! -e "$other" ] || is_installed_path "$other"; then continue; fi
    if [ -n "$(owned_by_packages "$(find "$other" -type f -print -quit)")" ]; then
        others+=("$other (the Debian package's)")
    else
        others+=("$other")
    fi
done
if [ "${#others[@]}" -gt 0 ]; then
    echo "Note: Tavelo is installed elsewhere as well, so hosts will see two copies of it:"
    printf '  %s\n' "${others[@]}"
    echo "  Remove one of them (the package with apt-get remove tavelo, another install with its uninstall.sh)."
fi
