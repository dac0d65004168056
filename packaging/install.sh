#!/usr/bin/env bash
# Installs Tavelo from this folder: for this user into ~/.vst3, ~/.lv2, ~/.local/bin and
# ~/.local/share, or with --system into /usr/local/lib/vst3, /usr/local/lib/lv2,
# /usr/local/bin and /usr/local/share (as root). Every file and folder it makes is listed in a
# manifest, which ./uninstall.sh reads to remove exactly those.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/places.sh"
places "${1:-}"

# A file a package owns is the package's to replace.
readarray -t present < <(find "${installed_paths[@]}" -type f 2>/dev/null || true)
owned=$(owned_by_packages "${present[@]}")
if [ -n "$owned" ]; then
    echo "install.sh: an installed package owns $(head -1 <<<"$owned"); nothing installed" >&2
    exit 1
fi

# A previous install from a tarball goes first, so an upgrade leaves nothing of the old one.
# What else is in its folders (the user's own files) stays where it is.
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
put_bundle() { # source folder, destination folder: over what is there, removing nothing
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
put_file "$here/Tavelo.clap" "$clap_dir/Tavelo.clap" 0644
put_file "$here/bin/tavelo" "$bin_dir/tavelo" 0755
put_file "$here/bin/tavelo-render" "$bin_dir/tavelo-render" 0755
# The desktop entry starts the program installed here, whether or not its folder is in PATH.
entry=$(mktemp)
trap 'rm -f "$entry"' EXIT
sed "s|^Exec=.*|Exec=$bin_dir/tavelo|" "$here/share/applications/tavelo.desktop" >"$entry"
put_file "$entry" "$share_dir/applications/tavelo.desktop" 0644
put_file "$here/share/icons/hicolor/256x256/apps/tavelo.png" "$share_dir/icons/hicolor/256x256/apps/tavelo.png" 0644
for page in tavelo tavelo-render; do
    put_file "$here/share/man/man1/$page.1.gz" "$share_dir/man/man1/$page.1.gz" 0644
done
printf '%s\n' "${entries[@]}" >"$manifest"

echo "Installed Tavelo:"
echo "  VST3 plug-in:  $vst3_dir/Tavelo.vst3"
echo "  LV2 plug-in:   $lv2_dir/Tavelo.lv2"
echo "  standalone:    $bin_dir/tavelo (in the applications menu as Tavelo)"
echo "  renderer:      $bin_dir/tavelo-render"
echo "  manual pages:  $share_dir/man/man1 (man tavelo, man tavelo-render)"
echo "  manifest:      $manifest (./uninstall.sh ${1:+$1 }removes what it lists)"
case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "Note: $bin_dir is not in PATH; add it to run tavelo and tavelo-render by name." ;;
esac

# Another copy where hosts look too (the Debian package's, another install's): hosts list
# Tavelo twice, and which one they load is theirs to choose.
others=()
candidates=(/usr/lib/vst3/Tavelo.vst3 /usr/lib/lv2/Tavelo.lv2 /usr/local/lib/vst3/Tavelo.vst3 /usr/local/lib/lv2/Tavelo.lv2)
[ "$system" = 1 ] || candidates+=("$HOME/.vst3/Tavelo.vst3" "$HOME/.lv2/Tavelo.lv2")
for other in "${candidates[@]}"; do
    case "$other" in "$vst3_dir/Tavelo.vst3" | "$lv2_dir/Tavelo.lv2") continue ;; esac
    [ -e "$other" ] || continue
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
