#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches Debian's JUCE source package (8.0.6+ds-2, from Debian 13) with apt's
# own tools, verifies the upstream tarball's SHA-256 and unpacks it once into
# a cache folder, applying the fixes in cmake/juce/patches. The archive address
# is taken from this machine's apt configuration; nothing about the machine's
# apt set-up is changed. Prints the JUCE tree's path on stdout.
set -euo pipefail

version="8.0.6+ds-2"
tarball="juce_8.0.6+ds.orig.tar.xz"
sha256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"
cache="${TAVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavelo}"
patches=("$(cd "$(dirname "$0")/.." && pwd)"/cmake/juce/patches/*.patch)
patched=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
stamp="$sha256 $patched"
# One tree per set of fixes, so that checkouts with different fixes never unpack over a tree
# another one is building from.
tree="$cache/juce-8.0.6-${patched:0:12}"

if [ -f "$tree/CMakeLists.txt" ] && [ "$(cat "$tree/.tavelo-verified" 2>/dev/null)" = "$stamp" ]; then
    echo "$tree"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

unpack()
{
    rm -rf "$tree.tmp"
    mkdir -p "$tree.tmp"
    tar -xJf "$1" -C "$tree.tmp" --strip-components=1
    for p in "${patches[@]}"; do
        patch -d "$tree.tmp" -p1 --binary --quiet --forward --no-backup-if-mismatch < "$p" >&2
    done
    echo "$stamp" > "$tree.tmp/.tavelo-verified"
    rm -rf "$tree"
    mv "$tree.tmp" "$tree"
    echo "$tree"
}

# A tarball kept from an earlier fetch is reused once its checksum still holds.
if [ -f "$cache/$tarball" ] && echo "$sha256  $cache/$tarball" | sha256sum -c --quiet - >/dev/null 2>&1; then
    unpack "$cache/$tarball"
    exit 0
fi

# The main Debian archive this machine uses: the URI of its bookworm (or any
# non-security Debian) index, as apt reports it.
uri=$(apt-cache policy 2>/dev/null | awk '
    /^ *[0-9]+ (https?|file):/ { u = $2; next }
    /release / && /o=Debian/ && !/Security/ && u != "" { print u; exit }')
if [ -z "$uri" ]; then
    echo "fetch-juce: no Debian archive found in the apt configuration" >&2
    exit 1
fi

mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/etc/sources.list.d" "$work/etc/preferences.d"
cat > "$work/etc/sources.list.d/juce.sources" <<SRC
Types: deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
: > "$work/etc/sources.list"

aptopts=(-o "Dir::Etc::sourcelist=$work/etc/sources.list"
         -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
         -o "Dir::Etc::preferencesparts=$work/etc/preferences.d"
         -o "Dir::State::Lists=$work/lists"
         -o "Dir::Cache=$work/cache"
         -o "Dir::Cache::archives=$work/archives"
         -o "APT::Sandbox::User=$(id -un)"
         -o "Debug::NoLocking=1")

echo "fetch-juce: reading the trixie source index from the apt configuration's archive" >&2
apt-get "${aptopts[@]}" -qq update >&2
(cd "$work" && apt-get "${aptopts[@]}" -qq source --download-only "juce=$version" >&2)

echo "$sha256  $work/$tarball" | sha256sum -c --quiet - >&2 || {
    echo "fetch-juce: checksum mismatch for $tarball" >&2
    exit 1
}

mv "$work/$tarball" "$cache/$tarball"
unpack "$cache/$tarball"
