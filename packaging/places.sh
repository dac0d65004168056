# Where install.sh and uninstall.sh put Tavelo: for one user, or with --system for all, under
# /usr/local, the place for what no package manages (hosts and lilv look in /usr/local/lib/vst3
# and /usr/local/lib/lv2, CLAP hosts in /usr/local/lib/clap). /usr itself is the Debian package's.
places() {
    case "$1" in
        "")
            system=0
            : "${HOME:?HOME is not set}"
            vst3_dir="$HOME/.vst3"
            lv2_dir="$HOME/.lv2"
            clap_dir="$HOME/.clap"
            bin_dir="$HOME/.local/bin"
            share_dir="$HOME/.local/share"
            manifest="$HOME/.local/share/tavelo/install-manifest"
            ;;
        --system)
            system=1
            if [ "$(id -u)" -ne 0 ]; then
                echo "$(basename "$0"): --system writes into /usr/local and needs root (sudo $0 --system)" >&2
                exit 1
            fi
            vst3_dir=/usr/local/lib/vst3
            lv2_dir=/usr/local/lib/lv2
            clap_dir=/usr/local/lib/clap
            bin_dir=/usr/local/bin
            share_dir=/usr/local/share
            manifest=/var/lib/tavelo/install-manifest
            ;;
        *)
            echo "usage: $(basename "$0") [--system]" >&2
            exit 2
            ;;
    esac
    # Every file an install puts in place, bundles as whole folders.
    installed_paths=("$vst3_dir/Tavelo.vst3" "$lv2_dir/Tavelo.lv2" "$clap_dir/Tavelo.clap" "$bin_dir/tavelo" "$bin_dir/tavelo-render"
                     "$share_dir/applications/tavelo.desktop" "$share_dir/icons/hicolor/256x256/apps/tavelo.png"
                     "$share_dir/man/man1/tavelo.1.gz" "$share_dir/man/man1/tavelo-render.1.gz")
    # The folders those are in, which an install makes when they are missing.
    installed_dirs=("$vst3_dir" "$lv2_dir" "$clap_dir" "$bin_dir" "$share_dir/applications" "$share_dir/icons/hicolor/256x256/apps"
                    "$share_dir/man/man1" "$(dirname "$manifest")")
    # Earlier versions put a --system install into /usr, with the manifest in the same place;
    # uninstall.sh removes such an install too, but never a file a package owns.
    legacy_paths=()
    [ "$system" = 0 ] || legacy_paths=(/usr/lib/vst3/Tavelo.vst3 /usr/lib/lv2/Tavelo.lv2 /usr/bin/tavelo /usr/bin/tavelo-render)
}

# Prints those of the given files that an installed Debian package owns, one a line (one
# query for all of them: each one reads dpkg's whole file list).
owned_by_packages() {
    [ $# -gt 0 ] && command -v dpkg-query >/dev/null 2>&1 || return 0
    dpkg-query -S "$@" 2>/dev/null | sed -n 's|^[^/]*: /|/|p' || true
}
