# Where install.sh and uninstall.sh put Tavelo: for one user, or with --system for all.
places() {
    case "$1" in
        "")
            system=0
            : "${HOME:?HOME is not set}"
            vst3_dir="$HOME/.vst3"
            lv2_dir="$HOME/.lv2"
            bin_dir="$HOME/.local/bin"
            manifest="$HOME/.local/share/tavelo/install-manifest"
            ;;
        --system)
            system=1
            if [ "$(id -u)" -ne 0 ]; then
                echo "$(basename "$0"): --system writes into /usr and needs root (sudo $0 --system)" >&2
                exit 1
            fi
            vst3_dir=/usr/lib/vst3
            lv2_dir=/usr/lib/lv2
            bin_dir=/usr/bin
            manifest=/var/lib/tavelo/install-manifest
            ;;
        *)
            echo "usage: $(basename "$0") [--system]" >&2
            exit 2
            ;;
    esac
}
