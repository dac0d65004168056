#!/usr/bin/env bash
# Installs Tavelo from this folder: for this user into ~/.vst3, ~/.lv2 and ~/.local/bin,
# or with --system into /usr/lib/vst3, /usr/lib/lv2 and /usr/bin (as root). Every file and
# folder it makes is listed in a manifest, which ./uninstall.sh reads to remove exactly those.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

if [ "$system" = 1 ]; then
    # The Debian package owns these paths when it is installed; two owners would break both.
    for owned in "$vst3_dir/Tavelo.vst3" "$lv2_dir/Tavelo.lv2" "$bin_dir/tavelo" "$bin_dir/tavelo-render"; do
        if dpkg-query -S "$owned" >/dev/null 2>&1; then
            echo "install.sh: $owned belongs to an installed package; remove it first (apt-get remove tavelo)" >&2
            exit 1
        fi
    done
fi

# A previous install from a tarball goes first, so an upgrade leaves nothing of the old one.
if [ -f "$manifest" ]; then
    bash "$here/uninstall.sh" "$@"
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
    entries+=("f $2")
}
put_bundle() { # source folder, destination folder
    rm -rf "$2"
    make_dir "$2"
    local file
    while IFS= read -r file; do
        make_dir "$2/$(dirname "$file")"
        install -m 0644 "$1/$file" "$2/$file"
        entries+=("f $2/$file")
    done < <(cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

make_dir "$(dirname "$manifest")"
put_bundle "$here/Tavelo.vst3" "$vst3_dir/Tavelo.vst3"
put_bundle "$here/Tavelo.lv2" "$lv2_dir/Tavelo.lv2"
put_file "$here/bin/tavelo" "$bin_dir/tavelo" 0755
put_file "$here/bin/tavelo-render" "$bin_dir/tavelo-render" 0755
printf '%s\n' "${entries[@]}" >"$manifest"

echo "Installed Tavelo:"
echo "  VST3 plug-in:  $vst3_dir/Tavelo.vst3"
echo "  LV2 plug-in:   $lv2_dir/Tavelo.lv2"
echo "  standalone:    $bin_dir/tavelo"
echo "  renderer:      $bin_dir/tavelo-render"
echo "  manifest:      $manifest (./uninstall.sh ${1:+$1 }removes what it lists)"
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "Note: $bin_dir is not in PATH; add it to run tavelo and tavelo-render by name." ;;
esac
