#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian 12 packages one set of tasks needs, and fetches JUCE:
#   scripts/bootstrap.sh build      building Tavelo and running it (the main command)
#   scripts/bootstrap.sh test       build + the test command's tools (it also packages, so
#                                   the release tools come with it)
#   scripts/bootstrap.sh release    build + the release command's tools
# Several sets may be named at once. Idempotent: when everything is present it only checks,
# in well under a second. Runs as root, or as a normal user with sudo for the package installs.
set -euo pipefail

# Compilers, JUCE's system libraries (JACK's headers too: JUCE includes them and loads
# libjack at run time), libsndfile for the renderer, LV2's headers for the LV2 plug-in, Xvfb
# for the editor's picture where there is no display, and a font for the editor's text.
build_packages=(
    cmake ninja-build g++ pkg-config xz-utils
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxcomposite-dev libxrender-dev libxtst-dev libfreetype-dev libfontconfig1-dev libpng-dev
    libjpeg-dev zlib1g-dev libgl-dev libjack-jackd2-dev
    libsndfile1-dev lv2-dev
    xvfb xauth
    fonts-dejavu-core
)
# The suites and benchmarks, the LV2 host tests (lilv), a JACK server the tests start, the
# sanitizer and fuzz builds (clang), the formatting and tidy checks, the fonts of the artwork tool and
# the desktop entry's checker.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev sox
    liblilv-dev lv2-dev lilv-utils jackd2
    clang libclang-rt-14-dev
    clang-format clang-tidy
    fonts-cabinsketch fonts-humor-sans
    desktop-file-utils
    # LV2 hosts the LV2 tests run: lv2apply and lv2bench (lilv-utils), ecasound, jalv, and sordi's
    # sord_validate, which lv2-dev's lv2_validate runs on Debian's LV2 schemas.
    lilv-utils ecasound sordi jalv
    # The LV2 benchmark's reference: x42's nodelay.
    x42-plugins
)
# Debian's package tools and checker, manual pages from the programs' --help, and the desktop
# entry's checker.
release_packages=(
    dpkg-dev lintian help2man desktop-file-utils
)

[ $# -gt 0 ] || { echo "usage: scripts/bootstrap.sh build|test|release ..." >&2; exit 2; }
packages=("${build_packages[@]}")
for set in "$@"; do
    case "$set" in
        build) ;;
        test) packages+=("${test_packages[@]}" "${release_packages[@]}") ;;
        release) packages+=("${release_packages[@]}") ;;
        *) echo "bootstrap: no set of packages called '$set' (build, test or release)" >&2; exit 2 ;;
    esac
done
readarray -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

# One query for all of them; a package dpkg has never heard of prints nothing, so anything
# not listed as installed is missing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null | awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
    grep -qx "$p" <<<"$installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "bootstrap: installing ${missing[*]}" >&2
    # jackd2 asks whether JACK may use real-time scheduling; the answer here is no (the tests
    # run their server without it), so the install never stops to ask.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo[@]}" debconf-set-selections
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

if [ -z "${TAVELO_JUCE_DIR:-}" ]; then
    bash "$(dirname "$0")/fetch-juce.sh" >/dev/null
fi
if [ -z "${TAVELO_CLAP_DIR:-}" ]; then
    bash "$(dirname "$0")/fetch-clap.sh" >/dev/null
fi
