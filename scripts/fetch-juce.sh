#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches the upstream tarball of Debian's JUCE 8.0.6 source package (Debian 13) with
# apt's own tools (scripts/debian-fetch.sh), from whichever revision carries it, verifies
# its SHA-256 and unpacks it once into a cache folder, applying the fixes in
# cmake/juce/patches. Prints the JUCE tree's path on stdout; the tree's .tavelo-debian-version
# names the source package's revision the tarball came from.
set -euo pipefail

tarball="juce_8.0.6+ds.orig.tar.xz"
sha256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"
cache="${TAVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavelo}"
patches=("$(cd "$(dirname "$0")/.." && pwd)"/cmake/juce/patches/*.patch)
patched=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
stamp="$sha256 $patched"
# One tree per set of fixes, so that checkouts with different fixes never unpack over a tree
# another one is building from.
tree="$cache/juce-8.0.6-${patched:0:12}"

# The source package's revision a kept tarball came from (for the package's Built-Using);
# tarballs kept before the revision was recorded were all fetched from 8.0.6+ds-2.
revision()
{
    cat "$1.debian-version" 2>/dev/null || echo "8.0.6+ds-2"
}

if [ -f "$tree/CMakeLists.txt" ] && [ "$(cat "$tree/.tavelo-verified" 2>/dev/null)" = "$stamp" ]; then
    [ -f "$tree/.tavelo-debian-version" ] || revision "$cache/$tarball" > "$tree/.tavelo-debian-version"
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
    revision "$1" > "$tree.tmp/.tavelo-debian-version"
    rm -rf "$tree"
    mv "$tree.tmp" "$tree"
    echo "$tree"
}

# A tarball kept from an earlier fetch is reused once its checksum still holds.
if [ -f "$cache/$tarball" ] && echo "$sha256  $cache/$tarball" | sha256sum -c --quiet - >/dev/null 2>&1; then
    unpack "$cache/$tarball"
    exit 0
fi

# shellcheck source=scripts/debian-fetch.sh
. "$(dirname "$0")/debian-fetch.sh"
debian_who=fetch-juce
debian_sandbox "$work" deb-src
# Every revision of 8.0.6+ds has the same upstream tarball: the newest that carries it is taken.
version=$(debian_source_version juce "$tarball" "$sha256")
if [ -z "$version" ]; then
    debian_none_carries "$tarball" "$sha256" \
        "put that file, verified by that checksum, at $cache/$tarball, or set TAVELO_JUCE_DIR to a JUCE 8.0.6 tree with cmake/juce/patches applied."
    exit 1
fi
echo "fetch-juce: taking $tarball from juce $version" >&2
(cd "$work" && apt-get "${debian_apt[@]}" -qq source --download-only "juce=$version" >&2)

echo "$sha256  $work/$tarball" | sha256sum -c --quiet - >&2 || {
    echo "fetch-juce: checksum mismatch for $tarball" >&2
    exit 1
}

echo "$version" > "$cache/$tarball.debian-version"
mv "$work/$tarball" "$cache/$tarball"
unpack "$cache/$tarball"
