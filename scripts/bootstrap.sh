#!/usr/bin/env bash
# Installs what building and testing Tavelo needs on Debian 12, and fetches JUCE.
# Idempotent: when everything is present it only checks, in well under a second.
# Runs as root, or as a normal user with sudo for the package installs.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config xz-utils
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxcomposite-dev libxrender-dev libxtst-dev libfreetype-dev libfontconfig1-dev libpng-dev
    libjpeg-dev zlib1g-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev
    liblilv-dev lv2-dev jackd2 libjack-jackd2-dev
    xvfb xauth
    clang libclang-rt-14-dev
    clang-format
    dpkg-dev lintian
    # LV2 hosts the LV2 tests run: lv2apply and lv2bench (lilv-utils), ecasound, and sordi's
    # sord_validate, which lv2-dev's lv2_validate runs on Debian's LV2 schemas.
    lilv-utils ecasound sordi
    fonts-cabinsketch fonts-humor-sans fonts-dejavu-core
)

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
