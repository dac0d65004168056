#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The standalone program's desktop entry and icon, as the build made them for the packages:
#   desktop-entry-test.sh ENTRY ICON ICON_TOOL PRODUCT_NAME PACKAGE_NAME
# The entry passes desktop-file-validate without a word, names the program and the icon the
# packages install, and the icon is a 256 x 256 RGBA PNG that tavelo-icon paints to the same
# bytes every time (the release compares two builds byte for byte).
set -euo pipefail
entry=$1 icon=$2 tool=$3 product=$4 package=$5
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $entry"
[ -z "$said" ] || fail "desktop-file-validate has something to say about $entry: $said"

field() { sed -n "s/^$1=//p" "$entry"; }
for expected in "Type=Application" "Name=$product" "Exec=$package" "Icon=$package" "Terminal=false" \
    "StartupWMClass=$product"; do
    [ "$(field "${expected%%=*}")" = "${expected#*=}" ] || fail "$entry has not $expected"
done
field Categories | grep -q '\bAudio;' || fail "$entry is not in the Audio category"
[ "$(basename "$icon")" = "$package.png" ] || fail "the icon is $(basename "$icon"), not $package.png"
case "$icon" in */icons/hicolor/256x256/apps/*) ;; *) fail "$icon is not in hicolor's 256x256/apps" ;; esac

# PNG signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA).
header=$(od -An -tx1 -N26 "$icon" | tr -d ' \n')
[ "$header" = "89504e470d0a1a0a0000000d494844520000010000000100""0806" ] ||
    fail "$icon is not a 256 x 256 RGBA PNG (header $header)"
[ "$(stat -c %s "$icon")" -gt 20000 ] || fail "$icon is too small to hold the eye"

again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
"$tool" 256 "$again/icon.png" || fail "$tool failed"
cmp -s "$icon" "$again/icon.png" || fail "$tool painted other bytes the second time"

[ "$failures" -eq 0 ] || exit 1
echo "desktop entry and icon: ok"
