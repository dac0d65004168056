#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches the CLAP headers (MIT; version 1.1.1, a subset: entry, factory, process, events and
# the extensions the plug-in uses) that Debian 13's architecture-independent package
# dpf-source carries under /usr/share/dpf/distrho/src/clap/, with apt's own tools
# (scripts/debian-fetch.sh), from whichever revision carries that set of headers: only those
# headers are unpacked, and the set is checked against its SHA-256 (that of the sorted
# `sha256sum` lines of its files) before it is used. Nothing else of the package is used.
# Prints the folder to put on the include path (it holds clap/) on stdout.
set -euo pipefail

package="dpf-source"
inside="usr/share/dpf/distrho/src/clap"
headers_sha256="331b728c30f0adccbe15c367d52d8c36e7da7fa84f1860876126306b1af52850"
cache="${TAVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavelo}"
tree="$cache/clap-1.1.1-${headers_sha256:0:12}"

# The SHA-256 of the header set under $1/clap.
set_sum()
{
    (cd "$1/clap" && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum | sha256sum | cut -d' ' -f1)
}

if [ -d "$tree/clap" ] && [ "$(cat "$tree/.tavelo-verified" 2>/dev/null)" = "$headers_sha256" ]; then
    echo "$tree"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/debian-fetch.sh
. "$(dirname "$0")/debian-fetch.sh"
debian_who=fetch-clap
debian_sandbox "$work" deb

# The headers change less often than the package: each revision the indexes list is tried,
# newest first, until one carries this set.
for version in $(debian_binary_versions "$package"); do
    rm -rf "$work/deb" "$work/unpacked"
    mkdir -p "$work/deb" "$work/unpacked"
    (cd "$work/deb" && apt-get "${debian_apt[@]}" -qq download "$package=$version" >&2) || continue
    dpkg-deb --fsys-tarfile "$work"/deb/*.deb | tar -x -C "$work/unpacked" "./$inside"
    mkdir -p "$work/headers"
    rm -rf "$work/headers/clap"
    mv "$work/unpacked/$inside" "$work/headers/clap"
    if [ "$(set_sum "$work/headers")" = "$headers_sha256" ]; then
        echo "fetch-clap: taking the CLAP headers from $package $version" >&2
        echo "$headers_sha256" > "$work/headers/.tavelo-verified"
        echo "$version" > "$work/headers/.tavelo-debian-version"
        rm -rf "$tree.tmp"
        mv "$work/headers" "$tree.tmp"
        rm -rf "$tree"
        mv "$tree.tmp" "$tree"
        echo "$tree"
        exit 0
    fi
    echo "fetch-clap: $package $version carries other CLAP headers; trying the next revision" >&2
done

debian_none_carries "the CLAP headers of $package" "$headers_sha256" \
    "put the headers of CLAP 1.1.1 whose set has that checksum in $tree/clap and write the checksum to $tree/.tavelo-verified, or set TAVELO_CLAP_DIR to a folder holding clap/."
exit 1
