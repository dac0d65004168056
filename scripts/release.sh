#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The release command. Builds the Release formats twice from clean build folders, checks that
# both builds give the same bytes, and writes into dist/ a Debian package, a tarball and the
# source they are built from:
#   tavelo_VERSION-1_ARCH.deb                 (dpkg-deb; Depends from dpkg-shlibdeps; lintian)
#   tavelo-VERSION-linux-PROCESSOR.tar.gz     (bundles, programs, desktop entry, icon, manual
#                                              pages, README, licences, install.sh)
#   tavelo-VERSION-source.tar.gz              (git archive of the commit built)
# and prints the SHA-256 of every artefact (also written to dist/SHA256SUMS, which
# `sha256sum -c` checks in dist/) and of every binary in them (dist/CONTENTS.sha256). The
# manual pages are made with help2man from the programs' own --help.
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

bash scripts/bootstrap.sh release
for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol strip sha256sum help2man desktop-file-validate lintian git; do
    command -v "$tool" >/dev/null || { echo "release: $tool is missing (scripts/bootstrap.sh release installs it)" >&2; exit 1; }
done
git -C "$source" rev-parse --verify -q HEAD >/dev/null ||
    { echo "release: $source is not a git checkout; the source archive is made from its commit" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# __DATE__ and __TIME__ in JUCE's code, and every file time in the artefacts, are the time
# of the commit being released, so the same commit always gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "release: note: the working tree has uncommitted changes; they are built in, and the source archive holds them" >&2
fi

targets=(Tavelo_VST3 Tavelo_LV2 Tavelo_CLAP Tavelo_Standalone tavelo-render tavelo_desktop_files)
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
    artefacts=("$TAVELO_VST3" "$TAVELO_LV2" "$TAVELO_CLAP" "$TAVELO_STANDALONE" "$TAVELO_RENDER" "$TAVELO_DESKTOP_ENTRY" "$TAVELO_ICON")
    for artefact in "${artefacts[@]}"; do
        [ -n "$artefact" ] && [ -e "$artefact" ] ||
            { echo "release: $1 lacks ${artefact:-an artefact}; build ${targets[*]}" >&2; exit 1; }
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
        cp "$shared_cache"/juce_*.orig.tar.xz* "$TAVELO_CACHE/" 2>/dev/null || true
        cp -R "$shared_cache"/clap-* "$TAVELO_CACHE/" 2>/dev/null || true
        TAVELO_JUCE_DIR=$(bash scripts/fetch-juce.sh)
        export TAVELO_JUCE_DIR
    fi
    # Two folders of different names: nothing of the folder's path may reach the binaries.
    build_release "$work/first"
    build_release "$work/second-build"
    read_build "$work/second-build"
    second=("${artefacts[@]}")
    read_build "$work/first"
    first=("${artefacts[@]}")
    different=0
    for i in "${!first[@]}"; do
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
package=$TAVELO_PACKAGE_NAME
deb_name=${package}_${version}-1_${arch}.deb
tar_name=${package}-${version}-linux-${processor}
source_name=${package}-${version}-source
maintainer="$TAVELO_COMPANY_NAME <$TAVELO_CONTACT>"

# Copies of the binaries as they are shipped: symbol tables and the compiler's notes
# stripped, as Debian's own packages ship theirs.
ship=$work/ship
mkdir -p "$ship/bin"
cp -R "$TAVELO_VST3" "$TAVELO_LV2" "$TAVELO_CLAP" "$ship/"
install -m 0755 "$TAVELO_STANDALONE" "$ship/bin/$package"
install -m 0755 "$TAVELO_RENDER" "$ship/bin/$package-render"
find "$ship" -type f \( -name '*.so' -o -name '*.clap' \) -exec chmod 0644 {} + \
    -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
strip --remove-section=.comment --remove-section=.note "$ship/bin/$package" "$ship/bin/$package-render"
chmod -R u+rwX,go+rX,go-w "$ship"

# The standalone program's desktop entry, checked by Debian's validator: not even a hint.
if ! validation=$(desktop-file-validate "$TAVELO_DESKTOP_ENTRY" 2>&1) || [ -n "$validation" ]; then
    echo "$validation" >&2
    echo "release: desktop-file-validate finds fault with $TAVELO_DESKTOP_ENTRY" >&2
    exit 1
fi

# The manual pages, from the programs' own --help (help2man), with the sections --help has no
# room for from packaging/*.h2m. help2man takes the date from SOURCE_DATE_EPOCH. A program
# whose --help fails or does not end within the time stops the release.
man=$work/man
mkdir -p "$man"
manual_page() { # program, one-line summary
    local page=$man/$1.1 include=$source/packaging/$1.h2m
    # From the program's own folder: a path it prints relative to where it runs starts there.
    (cd "$ship/bin" && PATH=$ship/bin:$PATH timeout 30 help2man --no-info --no-discard-stderr --section=1 \
        --version-string="$version" --name="$2" --include="$include" --output="$page" "$1") \
        >"$man/$1.log" 2>&1 && [ -s "$page" ] || return 1
    # Paths the program prints from where it runs (the build's bundle, say) are given relative
    # to that place, so that no folder of this machine's reaches the page.
    local here=${ship//-/\\\\-}
    sed -i -e "s|$ship/bin/||g" -e "s|$here/bin/||g" -e "s|$ship/||g" -e "s|$here/||g" "$page"
    ! grep -qF -e "$work" -e "${work//-/\\-}" "$page" || { echo "$page names $work" >"$man/$1.log"; return 1; }
}
manual_page "$package-render" "render audio files through the $TAVELO_PRODUCT_NAME VST3 plug-in" || {
    cat "$man/$package-render.log" >&2
    echo "release: '$package-render --help' failed or did not end in 30 s, so it has no manual page" >&2
    exit 1
}
standalone_summary="stereo six-tap prime-number delay, as a standalone program"
manual_page "$package" "$standalone_summary" || {
    cat "$man/$package.log" >&2
    echo "release: '$package --help' failed or did not end in 30 s, so it has no manual page" >&2
    exit 1
}

# The source of this build: git archive of the commit, or of the working tree's tracked files
# as they stand when they hold changes (git stash create makes a commit of them and changes
# nothing), dated like the artefacts so that the same tree gives the same bytes.
commit=$(GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH" GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH" \
    GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release GIT_COMMITTER_NAME=release GIT_COMMITTER_EMAIL=release \
    git -C "$source" stash create)
[ -n "$commit" ] || commit=$(git -C "$source" rev-parse HEAD)

# The copyright file: where the source is, the parts the binaries contain, then the whole
# AGPL text.
juce_source="the JUCE tree it was built with"
if [ -n "$TAVELO_JUCE_DEBIAN_VERSION" ]; then
    juce_source="Debian's source package juce $TAVELO_JUCE_DEBIAN_VERSION, with the fixes in cmake/juce/patches/"
fi
copyright=$work/copyright
{
    sed -e "s|@PRODUCT@|$TAVELO_PRODUCT_NAME|g" -e "s|@COMPANY@|$TAVELO_COMPANY_NAME|g" -e "s|@MAINTAINER@|$maintainer|g" \
        -e "s|@HOMEPAGE@|$TAVELO_HOMEPAGE|g" -e "s|@SOURCE_ARCHIVE@|$source_name.tar.gz|g" \
        -e "s|@JUCE_SOURCE@|$juce_source|g" "$source/packaging/copyright.in"
    sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$source/LICENSE"
} >"$copyright"

# The Debian package, with Debian's own tools.
pkg=$work/deb
root=$pkg/debian/$package
share=$root/usr/share
mkdir -p "$pkg/debian" "$root/DEBIAN" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/lib/clap" "$root/usr/bin" \
    "$share/doc/$package" "$share/man/man1" "$share/applications" "$share/icons/hicolor/256x256/apps"
{
    sed -e "s|@PACKAGE@|$package|g" -e "s|@MAINTAINER@|$maintainer|g" -e "s|@HOMEPAGE@|$TAVELO_HOMEPAGE|g" \
        "$source/packaging/control"
    # JUCE's source is compiled in: the package names the source package it came from.
    [ -z "$TAVELO_JUCE_DEBIAN_VERSION" ] || echo "Built-Using: juce (= $TAVELO_JUCE_DEBIAN_VERSION)"
} >"$pkg/debian/control"
cat >"$pkg/debian/changelog" <<CHANGES
$package (${version}-1) unstable; urgency=medium

  * Release ${version}.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
CHANGES
cp -R "$ship/Tavelo.vst3" "$root/usr/lib/vst3/"
cp -R "$ship/Tavelo.lv2" "$root/usr/lib/lv2/"
cp "$ship/Tavelo.clap" "$root/usr/lib/clap/"
cp "$ship/bin/$package" "$ship/bin/$package-render" "$root/usr/bin/"
install -m 0644 "$copyright" "$share/doc/$package/copyright"
install -m 0644 "$TAVELO_DESKTOP_ENTRY" "$share/applications/$package.desktop"
install -m 0644 "$TAVELO_ICON" "$share/icons/hicolor/256x256/apps/$package.png"
gzip -9n <"$pkg/debian/changelog" >"$share/doc/$package/changelog.Debian.gz"
for page in "$package" "$package-render"; do
    gzip -9n <"$man/$page.1" >"$share/man/man1/$page.1.gz"
done
(
    cd "$pkg"
    dpkg-shlibdeps -Tdebian/$package.substvars \
        ./debian/$package/usr/lib/vst3/Tavelo.vst3/Contents/*/*.so ./debian/$package/usr/lib/lv2/Tavelo.lv2/*.so ./debian/$package/usr/lib/clap/Tavelo.clap \
        ./debian/$package/usr/bin/$package ./debian/$package/usr/bin/$package-render
    dpkg-gencontrol -p"$package" -Pdebian/$package -Tdebian/$package.substvars -fdebian/files
)
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
chmod -R u+rwX,go+rX,go-w "$root"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$dist"
rm -f "$dist/$deb_name" "$dist/$tar_name.tar.gz" "$dist/$source_name.tar.gz" "$dist/SHA256SUMS" "$dist/CONTENTS.sha256"
dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/$deb_name" >/dev/null

# The tarball: the same binaries and files, its own README, the licences and the install
# scripts; share/ as it goes under a prefix (~/.local, /usr/local).
tree=$work/tar/$tar_name
mkdir -p "$tree/share/applications" "$tree/share/icons/hicolor/256x256/apps" "$tree/share/man/man1"
cp -R "$ship/Tavelo.vst3" "$ship/Tavelo.lv2" "$ship/Tavelo.clap" "$ship/bin" "$tree/"
install -m 0644 "$TAVELO_DESKTOP_ENTRY" "$tree/share/applications/$package.desktop"
install -m 0644 "$TAVELO_ICON" "$tree/share/icons/hicolor/256x256/apps/$package.png"
cp "$share/man/man1/"*.1.gz "$tree/share/man/man1/"
sed -e "s|@VERSION@|$version|g" -e "s|@HOMEPAGE@|$TAVELO_HOMEPAGE|g" -e "s|@TARBALL@|$tar_name|g" \
    -e "s|@SOURCE_ARCHIVE@|$source_name.tar.gz|g" "$source/packaging/README.in" >"$tree/README"
install -m 0644 "$source/LICENSE" "$tree/"
install -m 0644 "$copyright" "$tree/COPYRIGHT"
install -m 0755 "$source/packaging/install.sh" "$source/packaging/uninstall.sh" "$tree/"
install -m 0644 "$source/packaging/places.sh" "$tree/"
chmod -R u+rwX,go+rX,go-w "$tree"
find "$tree" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
tar -C "$work/tar" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$tar_name" |
    gzip -9n >"$dist/$tar_name.tar.gz"

# The source archive, named in the copyright file of both.
git -C "$source" archive --format=tar --prefix="$source_name/" "$commit" | gzip -9n >"$dist/$source_name.tar.gz"

# lintian, Debian's own package checker: no error and no warning, but the one every package
# not yet in Debian has (initial-upload-closes-no-bugs). What else it says is printed.
lintian --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs "$dist/$deb_name" >"$work/lintian.txt" 2>&1 || true
sed 's/^/lintian: /' "$work/lintian.txt" >&2
if grep -q '^[EW]: ' "$work/lintian.txt"; then
    echo "release: lintian finds errors or warnings in $deb_name" >&2
    exit 1
fi

# The SHA-256 of every binary inside the artefacts, by its path in the unpacked tarball (the
# package holds the same bytes under /usr), in CONTENTS.sha256; then that of every file in
# dist/, CONTENTS.sha256 too, in SHA256SUMS, which `sha256sum -c SHA256SUMS` checks there.
(
    cd "$work/tar"
    find "$tar_name" -type f \( -name '*.so' -o -name '*.clap' -o -path "$tar_name/bin/*" \) | LC_ALL=C sort | xargs sha256sum
) >"$dist/CONTENTS.sha256"
(
    cd "$dist"
    sha256sum "$deb_name" "$tar_name.tar.gz" "$source_name.tar.gz" CONTENTS.sha256 >SHA256SUMS
)
echo "SHA-256 (in $dist/SHA256SUMS):"
cat "$dist/SHA256SUMS"
echo "SHA-256 of the binaries in them (in $dist/CONTENTS.sha256, by their paths in the tarball):"
cat "$dist/CONTENTS.sha256"
