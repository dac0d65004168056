#!/usr/bin/env bash
# The release artefacts, installed and used as a user would: the Debian package through apt,
# then the tarball into a temporary HOME and with --system. Each time the installed VST3 is
# loaded from where it was put by the project's host tests, the installed LV2 found by lilv, and the
# installed renderer renders the demo; then everything is removed again and nothing of it may
# be left. Packages the Release build folder given (default build) as it stands.
#
# Needs root (it installs a package into /usr); without root it says so and skips.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
build=$(cd "${1:-build}" && pwd)

skip() {
    echo "install test: SKIPPED: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it installs a Debian package into /usr and needs root"
if dpkg-query -W -f='${db:Status-Status}' tavelo 2>/dev/null | grep -qx installed; then
    skip "a tavelo package is installed on this machine already, and the test would remove it"
fi
for path in /usr/lib/vst3/Tavelo.vst3 /usr/lib/lv2/Tavelo.lv2 /usr/bin/tavelo /usr/bin/tavelo-render /var/lib/tavelo; do
    [ -e "$path" ] && skip "$path exists already, and the test would replace it"
done

failures=0
fail() {
    echo "install test: FAILED: $*" >&2
    failures=$((failures + 1))
}
check() { # description, command...: what the command prints shows only when it fails
    local what=$1
    shift
    if "$@" >"$work/step.log" 2>&1; then
        echo "install test: ok: $what"
    else
        cat "$work/step.log" >&2
        fail "$what"
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelo-install-test.XXXXXX")
# The build's own bundles are hidden while the installed ones are used, so that nothing can
# fall back on them unnoticed; they come back whatever happens.
. "$build/release-info.sh"
hidden=()
restore() {
    local b
    for b in "${hidden[@]}"; do [ -e "$b.hidden" ] && mv "$b.hidden" "$b"; done
    dpkg-query -W tavelo >/dev/null 2>&1 && apt-get remove -y -qq tavelo >/dev/null 2>&1
    [ -f /var/lib/tavelo/install-manifest ] && bash "$work/tar/"*/uninstall.sh --system >/dev/null 2>&1
    # Whatever a failed step left of the paths that did not exist before the test, so that the
    # next run finds the machine as this one did.
    local list p
    for list in "$work/deb-new-paths" "$work/system-new-paths"; do
        [ -f "$list" ] && LC_ALL=C sort -r "$list" | while IFS= read -r p; do rm -rf -- "$p"; done
    done
    rm -rf "$work"
}
trap restore EXIT
hide_build_bundles() {
    for b in "$TAVELO_VST3" "$TAVELO_LV2"; do
        mv "$b" "$b.hidden"
        hidden+=("$b")
    done
}
show_build_bundles() {
    for b in "$TAVELO_VST3" "$TAVELO_LV2"; do mv "$b.hidden" "$b"; done
    hidden=()
}

host_tests=()
for name in tavelo_host_tests tavelo_vst3_module_tests; do
    exe=$(find "$build/tests" -type f -name "$name" -perm -u+x | head -1)
    [ -n "$exe" ] || { echo "install test: $name is not built in $build" >&2; exit 1; }
    host_tests+=("$exe")
done
# The LV2 host tests, where the build has them, take their bundle from TAVELO_LV2_BUNDLE.
readarray -t lv2_tests < <(find "$build/tests" -type f -name 'tavelo_lv2*tests' -perm -u+x)
[ "${#lv2_tests[@]}" -gt 0 ] ||
    echo "install test: note: this build has no LV2 host tests; lilv only finds and reads the installed LV2 bundle"
lv2_uri=$(sed -n 's/^<\([^>]*\)>$/\1/p' "$TAVELO_LV2/manifest.ttl" | head -1)

# The project's host tests, run on the installed VST3 bundle.
run_host_tests() { # bundle
    local exe
    for exe in "${host_tests[@]}"; do
        TAVELO_VST3_BUNDLE=$1 tavelo_xvfb "$exe" >"$work/host.log" 2>&1 ||
            { tail -30 "$work/host.log" >&2; return 1; }
    done
}
# The installed LV2 bundle, found in LV2_PATH by lilv (the library LV2 hosts use) with its
# ports read from the installed files, then loaded and run by the project's LV2 host tests
# where the build has them.
use_lv2() { # folder the bundle is in
    LV2_PATH=$1 lv2ls | grep -qxF "$lv2_uri" || { echo "lv2ls does not list $lv2_uri in $1" >&2; return 1; }
    LV2_PATH=$1 lv2info "$lv2_uri" >"$work/lv2info.txt" || return 1
    grep -q "Bundle: *file://$1/Tavelo.lv2/" "$work/lv2info.txt" &&
        grep -q "Binary: *file://$1/Tavelo.lv2/" "$work/lv2info.txt" &&
        grep -q 'Symbol: *audio_out_2' "$work/lv2info.txt" ||
        { cat "$work/lv2info.txt" >&2; return 1; }
    local exe
    for exe in "${lv2_tests[@]}"; do
        TAVELO_LV2_BUNDLE=$1/Tavelo.lv2 LV2_PATH=$1 tavelo_xvfb "$exe" >"$work/lv2.log" 2>&1 ||
            { tail -30 "$work/lv2.log" >&2; return 1; }
    done
}
# The installed renderer on the demo, with no --plugin: it must find the bundle installed
# beside it and give the same bytes as the build's renderer with the build's bundle.
use_renderer() { # renderer, folder for its output, HOME to run it in
    mkdir -p "$2"
    (cd "$2" && HOME=${3:-$HOME} "$1" "${render_options[@]}" --out demo.wav --plot impulse.png >/dev/null) || return 1
    cmp -s "$work/reference-60.wav" "$2/demo.wav" || { echo "$1 rendered other bytes than the build" >&2; return 1; }
    [ -s "$2/impulse.png" ]
}
# The installed standalone program starts (its libraries all found) and runs until stopped
# after 3 s, in a HOME of its own, since it keeps its settings there.
use_standalone() { # program
    local status=0
    HOME=$(mktemp -d "$work/standalone-home.XXXXXX") tavelo_xvfb timeout 3 "$1" || status=$?
    [ "$status" -eq 124 ] || { echo "$1 ended with status $status before it was stopped" >&2; return 1; }
}
# Every path the package holds that did not exist before it came, gone again.
left_over() { # file listing the paths that did not exist before
    local path rest=0
    while IFS= read -r path; do
        [ -e "$path" ] && { echo "left behind: $path" >&2; rest=1; }
    done <"$1"
    return $rest
}

echo "install test: packaging $build"
bash scripts/release.sh --reuse "$build" --dist "$work/dist" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; exit 1; }
deb=$(echo "$work/dist/"tavelo_*.deb)
tarball=$(echo "$work/dist/"tavelo-*.tar.gz)
mkdir -p "$work/tar"
tar -C "$work/tar" -xzf "$tarball"
unpacked=$(echo "$work/tar/"*/)

# Integer samples without dither: a float WAV's PEAK chunk holds the time it was written.
render_options=(--iris 60 --bits 24 --dither none)
"$TAVELO_RENDER" "${render_options[@]}" --out "$work/reference-60.wav" >/dev/null
hide_build_bundles

# 1. The Debian package.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^/$' | while IFS= read -r p; do
    [ -e "$p" ] || echo "$p"
done >"$work/deb-new-paths"
check "apt-get installs $(basename "$deb")" apt-get install -y -qq "$deb"
for path in /usr/lib/vst3/Tavelo.vst3/Contents/"$TAVELO_PROCESSOR"-linux/Tavelo.so /usr/lib/lv2/Tavelo.lv2/manifest.ttl \
    /usr/bin/tavelo /usr/bin/tavelo-render /usr/share/doc/tavelo/copyright; do
    check "the package put $path in place" test -s "$path"
done
check "the host tests pass on /usr/lib/vst3/Tavelo.vst3" run_host_tests /usr/lib/vst3/Tavelo.vst3
check "lilv finds and reads /usr/lib/lv2/Tavelo.lv2" use_lv2 /usr/lib/lv2
check "/usr/bin/tavelo-render renders the demo through the installed bundle" use_renderer /usr/bin/tavelo-render "$work/deb-render"
check "/usr/bin/tavelo starts" use_standalone /usr/bin/tavelo
check "the tarball's install.sh --system refuses to overwrite the package's files" \
    bash -c '! bash "$0/install.sh" --system >/dev/null 2>&1 && [ ! -e /var/lib/tavelo ] && dpkg --verify tavelo' "$unpacked"
check "apt-get removes the package" apt-get remove -y -qq tavelo
check "dpkg knows no tavelo any more" bash -c '! dpkg-query -W -f="\${db:Status-Status}" tavelo 2>/dev/null | grep -q installed && ! ls /var/lib/dpkg/info/tavelo.* 2>/dev/null'
check "nothing of the package is left" left_over "$work/deb-new-paths"

# 2. The tarball: its renderer runs as unpacked, on the bundle beside its bin folder.
check "the unpacked tarball's bin/tavelo-render renders the demo through its own Tavelo.vst3" \
    use_renderer "$unpacked/bin/tavelo-render" "$work/tar-render"

# The tarball, for one user, into a HOME that holds things of the user's own.
home=$work/home
mkdir -p "$home/.vst3/Other.vst3" "$home/.local/bin" "$home/Music"
echo "the user's own" >"$home/.local/bin/other-tool"
echo "the user's own" >"$home/Music/take1.wav"
(cd "$home" && find . | LC_ALL=C sort) >"$work/home-before"
check "install.sh installs for one user" env HOME="$home" bash "$unpacked/install.sh"
for path in .vst3/Tavelo.vst3/Contents/"$TAVELO_PROCESSOR"-linux/Tavelo.so .lv2/Tavelo.lv2/manifest.ttl .local/bin/tavelo .local/bin/tavelo-render; do
    check "install.sh put ~/$path in place" test -s "$home/$path"
done
check "the host tests pass on ~/.vst3/Tavelo.vst3" run_host_tests "$home/.vst3/Tavelo.vst3"
check "lilv finds and reads ~/.lv2/Tavelo.lv2" use_lv2 "$home/.lv2"
check "~/.local/bin/tavelo-render renders the demo through ~/.vst3/Tavelo.vst3" \
    use_renderer "$home/.local/bin/tavelo-render" "$work/user-render" "$home"
check "~/.local/bin/tavelo starts" use_standalone "$home/.local/bin/tavelo"
# A manifest that names a file outside Tavelo's places: uninstall.sh removes nothing.
manifest=$home/.local/share/tavelo/install-manifest
cp "$manifest" "$work/manifest.good"
echo "f $home/Music/take1.wav" >>"$manifest"
check "uninstall.sh refuses a manifest naming a file of the user's" \
    bash -c '! HOME="$0" bash "$1/uninstall.sh" >/dev/null 2>&1 && [ -s "$0/Music/take1.wav" ] && [ -s "$0/.vst3/Tavelo.vst3/Contents/'"$TAVELO_PROCESSOR"'-linux/Tavelo.so" ]' "$home" "$unpacked"
cp "$work/manifest.good" "$manifest"
check "install.sh again over the first install" env HOME="$home" bash "$unpacked/install.sh"
check "uninstall.sh removes the install" env HOME="$home" bash "$unpacked/uninstall.sh"
check "HOME holds exactly what it held before" cmp -s "$work/home-before" <(cd "$home" && find . | LC_ALL=C sort)
check "the user's own files are untouched" grep -qx "the user's own" "$home/Music/take1.wav" "$home/.local/bin/other-tool"

# 3. The tarball with --system.
printf '%s\n' /usr/lib/vst3 /usr/lib/lv2 /usr/lib/vst3/Tavelo.vst3 /usr/lib/lv2/Tavelo.lv2 /usr/bin/tavelo /usr/bin/tavelo-render /var/lib/tavelo |
    while IFS= read -r p; do [ -e "$p" ] || echo "$p"; done >"$work/system-new-paths"
check "install.sh --system installs for all users" bash "$unpacked/install.sh" --system
check "the host tests pass on the tarball's /usr/lib/vst3/Tavelo.vst3" run_host_tests /usr/lib/vst3/Tavelo.vst3
check "lilv finds and reads the tarball's /usr/lib/lv2/Tavelo.lv2" use_lv2 /usr/lib/lv2
check "the tarball's /usr/bin/tavelo-render renders the demo" use_renderer /usr/bin/tavelo-render "$work/system-render"
check "the tarball's /usr/bin/tavelo starts" use_standalone /usr/bin/tavelo
check "uninstall.sh --system removes it" bash "$unpacked/uninstall.sh" --system
check "nothing of the --system install is left" left_over "$work/system-new-paths"

show_build_bundles
if [ "$failures" -gt 0 ]; then
    echo "install test: $failures check(s) failed" >&2
    exit 1
fi
echo "install test: passed"
