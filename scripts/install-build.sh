#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main command's install step: puts a Release build folder's VST3 into ~/.vst3, its LV2
# into ~/.lv2 and its standalone program as ~/.local/bin/tavelo, each copied in beside the old
# one and then moved into its place. What is there already is replaced only when it is an
# earlier Tavelo: what this step or the tarball's install.sh put there (each lists the files
# with their SHA-256 in a manifest) and nobody has changed since. Anything else is named, and
# nothing is installed, unless --force is given.
#
#   scripts/install-build.sh [--force] BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: scripts/install-build.sh [--force] BUILD"
    echo "  --force   replace files and bundles of Tavelo's names that are not an earlier Tavelo"
}
force=0 build=
for arg in "$@"; do
    case "$arg" in
        --force) force=1 ;;
        -h | --help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) [ -z "$build" ] || { usage >&2; exit 2; }; build=$arg ;;
    esac
done
[ -n "$build" ] || { usage >&2; exit 2; }
. packaging/places.sh
places ""
. "$build/release-info.sh"

# What goes where, one line a format.
sources=() dests=()
format() { sources+=("$1"); dests+=("$2"); }
format "$TAVELO_VST3" "$HOME/.vst3/Tavelo.vst3"
format "$TAVELO_LV2" "$HOME/.lv2/Tavelo.lv2"
format "$TAVELO_CLAP" "$HOME/.clap/Tavelo.clap"
format "$TAVELO_STANDALONE" "$HOME/.local/bin/tavelo"

own_manifest=$build_manifest
read_manifests "$own_manifest" "$manifest"
# A bundle is replaced whole, so every file in it must be an earlier Tavelo's.
for i in "${!dests[@]}"; do
    check_in_the_way "${sources[i]}" "${dests[i]}" whole
done
if [ "${#in_the_way[@]}" -gt 0 ] && [ "$force" = 0 ]; then
    echo "install: these are not an earlier Tavelo, and installing would replace them:" >&2
    printf '  %s\n' "${in_the_way_why[@]}" >&2
    echo "install: nothing installed; move them away, or run again with --force to replace them" >&2
    exit 1
fi

# This step's manifest: the lines of the formats not replaced yet, and those replaced.
declare -A recorded=()
if [ -f "$own_manifest" ]; then
    while IFS= read -r line; do
        parse_entry "$line"
        [ "$kind" = f ] && [ -n "$sum" ] && recorded[$path]=$sum
    done <"$own_manifest"
fi
for path in "${in_the_way[@]}"; do echo "install: replacing $path (--force)"; done
new=
trap 'rm -rf "$new" "$own_manifest.new"' EXIT
for i in "${!dests[@]}"; do
    src=${sources[i]} dest=${dests[i]}
    mkdir -p "$(dirname "$dest")" "$(dirname "$own_manifest")"
    if [ -d "$src" ]; then
        new=$(mktemp -d "$(dirname "$dest")/.tavelo-new.XXXXXX")
        chmod 0755 "$new"
        cp -R "$src/." "$new/"
    else
        new=$(mktemp "$(dirname "$dest")/.tavelo-new.XXXXXX")
        cp "$src" "$new"
        chmod 0755 "$new"
    fi
    for path in "${!recorded[@]}"; do
        case "$path" in "$dest" | "$dest"/*) unset 'recorded[$path]' ;; esac
    done
    while IFS= read -r -d '' file; do
        recorded[$dest${file#"$new"}]=$(sha256_of "$file")
    done < <(find "$new" -type f -print0)
    rm -rf -- "$dest"
    mv "$new" "$dest"
    new=
    for path in "${!recorded[@]}"; do echo "f ${recorded[$path]} $path"; done | LC_ALL=C sort >"$own_manifest.new"
    mv "$own_manifest.new" "$own_manifest"
done
