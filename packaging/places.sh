# SPDX-License-Identifier: AGPL-3.0-or-later
# Where install.sh and uninstall.sh put Tavelo: for one user, or with --system for all, under
# /usr/local, the place for what no package manages (hosts and lilv look in /usr/local/lib/vst3
# and /usr/local/lib/lv2, CLAP hosts in /usr/local/lib/clap). /usr itself is the Debian package's. Also how an installer tells a
# file it put in place from one of the user's: the manifest records each file's SHA-256.

# What an install puts in place, one line each: the path in this folder, and for a plug-in
# bundle the folder it goes into for one user (under HOME), with --system, and in the Debian
# package. bin/ goes into ~/.local/bin or /usr/local/bin, share/ under ~/.local/share or
# /usr/local/share.
contents() {
    item Tavelo.vst3 .vst3 /usr/local/lib/vst3 /usr/lib/vst3
    item Tavelo.lv2 .lv2 /usr/local/lib/lv2 /usr/lib/lv2
    item Tavelo.clap .clap /usr/local/lib/clap /usr/lib/clap
    item bin/tavelo
    item bin/tavelo-render
    item share/applications/tavelo.desktop
    item share/icons/hicolor/256x256/apps/tavelo.png
    item share/man/man1/tavelo.1.gz
    item share/man/man1/tavelo-render.1.gz
}

places() { # "" for one user, --system for all
    case "$1" in
        "")
            system=0
            : "${HOME:?HOME is not set}"
            bin_dir="$HOME/.local/bin"
            share_dir="$HOME/.local/share"
            manifest="$HOME/.local/share/tavelo/install-manifest"
            # What the main command of a source checkout installs for one user, listed alike.
            build_manifest="$HOME/.local/share/tavelo/build-manifest"
            ;;
        --system)
            system=1
            if [ "$(id -u)" -ne 0 ]; then
                echo "$(basename "$0"): --system writes into /usr/local and needs root (sudo $0 --system)" >&2
                exit 1
            fi
            bin_dir=/usr/local/bin
            share_dir=/usr/local/share
            manifest=/var/lib/tavelo/install-manifest
            build_manifest=
            ;;
    esac
    # Every file an install puts in place, bundles as whole folders, with where each comes from;
    # for the bundles also where the other kinds of install put them.
    item_sources=() installed_paths=() bundle_paths=() bundle_places=()
    item() {
        local dest
        case "$1" in
            bin/*) dest=$bin_dir/${1#bin/} ;;
            share/*) dest=$share_dir/${1#share/} ;;
            *)
                if [ "$system" = 1 ]; then dest=$3/$1; else dest=$HOME/$2/$1; fi
                bundle_paths+=("$dest")
                [ "$system" = 1 ] || bundle_places+=("$HOME/$2/$1")
                bundle_places+=("$3/$1" "$4/$1")
                ;;
        esac
        item_sources+=("$1")
        installed_paths+=("$dest")
    }
    contents
    # The folders those are in, which an install makes when they are missing.
    installed_dirs=("$(dirname "$manifest")")
    local path
    for path in "${installed_paths[@]}"; do installed_dirs+=("$(dirname "$path")"); done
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

# A manifest line is "d FOLDER" for a folder the install made, "f SHA256 FILE" for a file it
# put there; an earlier version's "f FILE" has no checksum. Sets kind, sum and path.
parse_entry() { # line
    kind=${1%% *} sum='' path=${1#? }
    if [ "$kind" = f ] && [[ "$path" =~ ^([0-9a-f]{64})\ (/.*)$ ]]; then
        sum=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]}
    fi
}

# What the given manifests list: installed_sum[FILE] (empty for a line with no checksum) and
# made_dir[FOLDER].
declare -A installed_sum=() made_dir=()
read_manifests() { # manifest...
    local m line
    for m in "$@"; do
        [ -f "$m" ] || continue
        while IFS= read -r line; do
            parse_entry "$line"
            case "$kind" in
                f) installed_sum[$path]=$sum ;;
                d) made_dir[$path]=1 ;;
            esac
        done <"$m"
    done
}

sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }

# A file a manifest lists that is still what was installed there: a plain file with the
# recorded SHA-256 (any plain file, for a line of an earlier version with no checksum).
still_installed() { # file
    [ -n "${installed_sum[$1]+listed}" ] && [ -f "$1" ] && [ ! -L "$1" ] || return 1
    [ -z "${installed_sum[$1]}" ] || [ "$(sha256_of "$1")" = "${installed_sum[$1]}" ]
}

# What installing SOURCE as DEST would replace that no install of Tavelo put there, or that
# has changed since, goes into in_the_way (the paths) and in_the_way_why (a line for each): a
# file in the way; a bundle folder none of whose files an install put there, as a whole; in a
# bundle of ours, each file that would be written over (with "whole", for a bundle that is
# replaced whole: each file in it) and whatever stands where a folder of the bundle goes.
declare -a in_the_way=() in_the_way_why=()
check_in_the_way() { # source, destination[, whole]
    local src=$1 dest=$2 mode=${3:-} f rel ours=0
    if [ ! -d "$src" ] || [ -L "$dest" ] || { [ -e "$dest" ] && [ ! -d "$dest" ]; }; then
        if exists "$dest" && ! still_installed "$dest"; then note_in_the_way "$dest"; fi
        return 0
    fi
    [ -d "$dest" ] || return 0
    [ -z "${made_dir[$dest]+made}" ] || ours=1
    while IFS= read -r -d '' f; do
        [ -z "${installed_sum[$f]+listed}" ] || ours=1
    done < <(find "$dest" -mindepth 1 ! -type d -print0)
    if [ "$ours" = 0 ]; then
        if [ -n "$(find "$dest" -mindepth 1 ! -type d -print -quit)" ]; then
            note_in_the_way "$dest" "a bundle that no install of Tavelo put there"
        fi
        return 0
    fi
    while IFS= read -r -d '' rel; do
        f=$dest/${rel#./}
        if [ -d "$src/$rel" ]; then
            if [ -L "$f" ] || { [ -e "$f" ] && [ ! -d "$f" ]; }; then note_in_the_way "$f"; fi
        elif [ "$mode" != whole ] && exists "$f" && ! still_installed "$f"; then
            note_in_the_way "$f"
        fi
    done < <(cd "$src" && find . -mindepth 1 -print0)
    if [ "$mode" = whole ]; then
        while IFS= read -r -d '' f; do
            still_installed "$f" || note_in_the_way "$f"
        done < <(find "$dest" -mindepth 1 ! -type d -print0)
    fi
    return 0
}
exists() { [ -e "$1" ] || [ -L "$1" ]; }
is_installed_path() { # path: one of installed_paths
    local p
    for p in "${installed_paths[@]}"; do [ "$p" = "$1" ] && return 0; done
    return 1
}
note_in_the_way() { # path[, why]
    in_the_way+=("$1")
    if [ -n "${installed_sum[$1]+listed}" ]; then
        in_the_way_why+=("$1 (changed since Tavelo was installed there)")
    else
        in_the_way_why+=("$1 (${2:-no install of Tavelo put it there})")
    fi
}
