#!/usr/bin/env bash
# The release command. Builds the Release formats twice from clean build folders, checks that
# both builds give the same bytes, and writes into dist/ a Debian package and a tarball:
#   tavelo_VERSION-1_ARCH.deb                 (dpkg-deb; Depends from dpkg-shlibdeps; lintian)
#   tavelo-VERSION-linux-PROCESSOR.tar.gz     (bundles, programs, README, licences, install.sh)
# and prints the SHA-256 of every artefact (also written to dist/SHA256SUMS).
#
#   scripts/release.sh                  two clean builds, compared, the first one packaged
#   scripts/release.sh --reuse BUILD    package the Release build folder BUILD as it stands
#   --dist DIR                        write the artefacts into DIR instead of dist/
#
# Version and processor come from the build (release-info.sh, written by CMake).
# TAVELO_JOBS sets the compiler jobs (default: one a core, as memory allows).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source=$PWD

reuse=
dist=$source/dist
while [ $# -gt 0 ]; do
    case "$1" in
        --reuse) reuse=${2:?--reuse needs a build folder}; shift 2 ;;
        --dist) dist=${2:?--dist needs a folder}; shift 2 ;;
        *) echo "usage: scripts/release.sh [--reuse BUILD] [--dist DIR]" >&2; exit 2 ;;
    esac
done

for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol strip sha256sum; do
    command -v "$tool" >/dev/null || { echo "release: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# __DATE__ and __TIME__ in JUCE's code, and every file time in the artefacts, are the time
# of the commit being released, so the same commit always gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "release: note: the working tree has uncommitted changes; they are built in" >&2
fi

targets=(Tavelo_VST3 Tavelo_LV2 Tavelo_Standalone tavelo-render)
build_release() { # build folder
    echo "release: building $1" >&2
    tavelo_build "$1" Release -DTAVELO_BUILD_TESTS=OFF -- "${targets[@]}" >"$1.log" 2>&1 ||
        { tail -40 "$1.log" >&2; echo "release: the build in $1 failed" >&2; exit 1; }
}

# The artefacts of a build folder, from what CMake wrote there.
read_build() { # build folder
    [ -f "$1/release-info.sh" ] || { echo "release: $1 is not a configured Tavelo build folder" >&2; exit 1; }
    # shellcheck disable=SC1091
    . "$1/release-info.sh"
    for artefact in "$TAVELO_VST3" "$TAVELO_LV2" "$TAVELO_STANDALONE" "$TAVELO_RENDER"; do
        [ -n "$artefact" ] && [ -e "$artefact" ] ||
            { echo "release: $1 lacks ${artefact:-the LV2 or standalone format}; build ${targets[*]}" >&2; exit 1; }
    done
}

if [ -n "$reuse" ]; then
    build=$(cd "$reuse" && pwd)
else
    # Both builds use a JUCE tree of their own, unpacked and mended once from the verified
    # tarball, so that nothing else on the machine can touch JUCE between or during them.
    if [ -z "${TAVELO_JUCE_DIR:-}" ]; then
        shared_cache=${TAVELO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavelo}
        export TAVELO_CACHE=$work/juce-cache
        mkdir -p "$TAVELO_CACHE"
        cp "$shared_cache"/juce_*.orig.tar.xz "$TAVELO_CACHE/" 2>/dev/null || true
        TAVELO_JUCE_DIR=$(bash scripts/fetch-juce.sh)
        export TAVELO_JUCE_DIR
    fi
    # Two folders of different names: nothing of the folder's path may reach the binaries.
    build_release "$work/first"
    build_release "$work/second-build"
    read_build "$work/second-build"
    second=("$TAVELO_VST3" "$TAVELO_LV2" "$TAVELO_STANDALONE" "$TAVELO_RENDER")
    read_build "$work/first"
    first=("$TAVELO_VST3" "$TAVELO_LV2" "$TAVELO_STANDALONE" "$TAVELO_RENDER")
    different=0
    for i in 0 1 2 3; do
        if diff -r "${first[i]}" "${second[i]}" >/dev/null; then
            echo "release: identical in both builds: ${first[i]#"$work/first/"}" >&2
        else
            echo "release: DIFFERENT between the builds: ${first[i]#"$work/first/"}" >&2
            diff -rq "${first[i]}" "${second[i]}" | sed 's/^/release:   /' >&2 || true
            different=1
        fi
    done
    [ "$different" = 0 ] || { echo "release: the builds are not reproducible" >&2; exit 1; }
    build=$work/first
fi
read_build "$build"
version=$TAVELO_VERSION
processor=$TAVELO_PROCESSOR
case "$processor" in
    x86_64) arch=amd64 ;;
    aarch64) arch=arm64 ;;
    i?86) arch=i386 ;;
    *) echo "release: no Debian architecture known for $processor" >&2; exit 1 ;;
esac
deb_name=tavelo_${version}-1_${arch}.deb
tar_name=tavelo-${version}-linux-${processor}

# Copies of the binaries as they are shipped: symbol tables and the compiler's notes
# stripped, as Debian's own packages ship theirs.
ship=$work/ship
mkdir -p "$ship/bin"
cp -R "$TAVELO_VST3" "$TAVELO_LV2" "$ship/"
install -m 0755 "$TAVELO_STANDALONE" "$ship/bin/tavelo"
install -m 0755 "$TAVELO_RENDER" "$ship/bin/tavelo-render"
find "$ship" -type f -name '*.so' -exec chmod 0644 {} + \
    -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
strip --remove-section=.comment --remove-section=.note "$ship/bin/tavelo" "$ship/bin/tavelo-render"
chmod -R u+rwX,go+rX,go-w "$ship"

# The copyright file: the parts the binaries contain, then the whole AGPL text.
copyright=$work/copyright
{
    cat "$source/packaging/copyright.in"
    sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$source/LICENSE"
} >"$copyright"

# The Debian package, with Debian's own tools.
pkg=$work/deb
root=$pkg/debian/tavelo
mkdir -p "$pkg/debian" "$root/DEBIAN" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" \
    "$root/usr/share/doc/tavelo" "$root/usr/share/man/man1"
cp "$source/packaging/control" "$pkg/debian/control"
cat >"$pkg/debian/changelog" <<EOF
tavelo (${version}-1) unstable; urgency=medium

  * Release ${version}.

 -- Brannick Plugins <packages@brannickplugins.com>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
EOF
cp -R "$ship/Tavelo.vst3" "$root/usr/lib/vst3/"
cp -R "$ship/Tavelo.lv2" "$root/usr/lib/lv2/"
cp "$ship/bin/tavelo" "$ship/bin/tavelo-render" "$root/usr/bin/"
install -m 0644 "$copyright" "$root/usr/share/doc/tavelo/copyright"
gzip -9n <"$pkg/debian/changelog" >"$root/usr/share/doc/tavelo/changelog.Debian.gz"
for page in tavelo tavelo-render; do
    sed "s/@VERSION@/$version/" "$source/packaging/$page.1" | gzip -9n >"$root/usr/share/man/man1/$page.1.gz"
done
(
    cd "$pkg"
    dpkg-shlibdeps -Tdebian/tavelo.substvars \
        ./debian/tavelo/usr/lib/vst3/Tavelo.vst3/Contents/*/*.so ./debian/tavelo/usr/lib/lv2/Tavelo.lv2/*.so \
        ./debian/tavelo/usr/bin/tavelo ./debian/tavelo/usr/bin/tavelo-render
    dpkg-gencontrol -ptavelo -Pdebian/tavelo -Tdebian/tavelo.substvars -fdebian/files
)
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$dist"
rm -f "$dist/$deb_name" "$dist/$tar_name.tar.gz" "$dist/SHA256SUMS"
dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/$deb_name" >/dev/null

# The tarball: the same binaries, the README, the licences and the install scripts.
tree=$work/tar/$tar_name
mkdir -p "$tree"
cp -R "$ship/Tavelo.vst3" "$ship/Tavelo.lv2" "$ship/bin" "$tree/"
install -m 0644 "$source/README.md" "$source/LICENSE" "$tree/"
install -m 0644 "$copyright" "$tree/COPYRIGHT"
install -m 0755 "$source/packaging/install.sh" "$source/packaging/uninstall.sh" "$tree/"
install -m 0644 "$source/packaging/places.sh" "$tree/"
find "$tree" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
tar -C "$work/tar" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$tar_name" |
    gzip -9n >"$dist/$tar_name.tar.gz"

# lintian, Debian's own package checker: no error may remain. The warnings left are printed.
if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$dist/$deb_name" | sed 's/^/lintian: /' >&2 ||
        { echo "release: lintian found errors in $deb_name" >&2; exit 1; }
else
    echo "release: lintian is not installed (scripts/bootstrap.sh installs it); the package is unchecked" >&2
fi

# Every artefact and every binary in them, by SHA-256.
(
    cd "$dist"
    sha256sum "$deb_name" "$tar_name.tar.gz" >SHA256SUMS
)
(
    cd "$ship"
    find . -type f \( -name '*.so' -o -path './bin/*' \) | LC_ALL=C sort | sed 's|^\./||' | xargs sha256sum
) | sed 's|  |  (in both) |' >>"$dist/SHA256SUMS"
echo "SHA-256 (in $dist/SHA256SUMS):"
cat "$dist/SHA256SUMS"
