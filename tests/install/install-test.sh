#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The release artefacts, installed and used as a user would: the Debian package through apt,
# then the tarball into a temporary HOME and with --system into /usr/local, also beside the
# package in either order. Each time the installed VST3 is loaded from where it was put by the
# project's host tests, the installed LV2 found by its URI among whatever else the machine
# has, where hosts look (lilv's default path), the installed renderer renders the demo (by its
# full path, and by its name through PATH as a second user, from a folder beside planted
# bundles that must never load), the program starts and its desktop entry and manual pages
# are found; then everything is removed again and nothing of it may be left. The installers
# keep a user's own files of Tavelo's names, and the release's checksums check. Packages the
# Release build folder given (default build) as it stands.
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
bash scripts/bootstrap.sh test
if dpkg-query -W -f='${db:Status-Status}' tavelo 2>/dev/null | grep -qx installed; then
    skip "a tavelo package is installed on this machine already, and the test would remove it"
fi
for path in /usr/lib/vst3/Tavelo.vst3 /usr/lib/lv2/Tavelo.lv2 /usr/lib/clap/Tavelo.clap /usr/bin/tavelo /usr/bin/tavelo-render \
    /usr/local/lib/vst3/Tavelo.vst3 /usr/local/lib/lv2/Tavelo.lv2 /usr/local/lib/clap/Tavelo.clap /usr/local/bin/tavelo /usr/local/bin/tavelo-render \
    /var/lib/tavelo; do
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
# The second user (an ordinary one, with no rights of root's) goes through it to folders of
# its own.
chmod 0711 "$work"
# The build's own bundles are hidden while the installed ones are used, so that nothing can
# fall back on them unnoticed; they come back whatever happens.
. "$build/release-info.sh"
hidden=()
restore() {
    local b
    for b in "${hidden[@]}"; do [ -e "$b.hidden" ] && mv "$b.hidden" "$b"; done
    [ -f /var/lib/tavelo/install-manifest ] && bash "$work/tar/"*/uninstall.sh --system >/dev/null 2>&1
    dpkg-query -W tavelo >/dev/null 2>&1 && apt-get -o DPkg::Lock::Timeout=300 remove -y -qq tavelo >/dev/null 2>&1
    # Whatever a failed step left of the paths that did not exist before the test, so that the
    # next run finds the machine as this one did.
    [ -n "${local_before:-}" ] && comm -13 <(echo "$local_before") <(local_tree) >"$work/local-new-paths"
    local list p
    for list in "$work/deb-new-paths" "$work/local-new-paths"; do
        [ -f "$list" ] && LC_ALL=C sort -r "$list" | while IFS= read -r p; do rm -rf -- "$p"; done
    done
    rm -rf /var/lib/tavelo "$work"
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
clap_tests=$(find "$build/tests" -type f -name tavelo_clap_tests -perm -u+x | head -1)
[ -n "$clap_tests" ] || { echo "install test: tavelo_clap_tests is not built in $build" >&2; exit 1; }
for name in tavelo_host_tests tavelo_vst3_module_tests; do
    exe=$(find "$build/tests" -type f -name "$name" -perm -u+x | head -1)
    [ -n "$exe" ] || { echo "install test: $name is not built in $build" >&2; exit 1; }
    host_tests+=("$exe")
done
# The LV2 host tests, where the build has them, take their bundle from TAVELO_LV2_BUNDLE.
readarray -t lv2_tests < <(find "$build/tests" -type f -name 'tavelo_lv2*tests' -perm -u+x)
[ "${#lv2_tests[@]}" -gt 0 ] ||
    echo "install test: note: this build has no LV2 host tests; lilv only finds and reads the installed LV2 bundle"
# A HOME with nothing in it, so that nothing of the machine's own user (a ~/.lv2 of the main
# command's, say) stands in for what is installed.
empty_home=$work/empty-home
mkdir -p "$empty_home"

# The project's host tests, run on the installed VST3 bundle.
run_host_tests() { # bundle
    local exe
    for exe in "${host_tests[@]}"; do
        TAVELO_VST3_BUNDLE=$1 tavelo_xvfb "$exe" >"$work/host.log" 2>&1 ||
            { tail -30 "$work/host.log" >&2; return 1; }
    done
}
run_clap_tests() { # Tavelo.clap
    TAVELO_CLAP_BUNDLE=$1 tavelo_xvfb "$clap_tests" >"$work/clap.log" 2>&1 ||
        { tail -30 "$work/clap.log" >&2; return 1; }
}
# The installed LV2 bundle, found by its URI as hosts find it: lilv (the library LV2 hosts
# use) on its default path (~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2) with whatever other
# plug-ins the machine has there, its ports read from the installed files; then loaded and run
# by the project's LV2 host tests, where the build has them.
use_lv2() { # folder the bundle is in, HOME to look in
    local lv2ls_out
    lv2ls_out=$(env -u LV2_PATH HOME="$2" lv2ls) || return 1
    grep -qxF "$TAVELO_LV2_URI" <<<"$lv2ls_out" ||
        { echo "lv2ls does not list $TAVELO_LV2_URI among $(wc -l <<<"$lv2ls_out") plug-ins" >&2; return 1; }
    echo "lv2ls lists $(wc -l <<<"$lv2ls_out") plug-in(s), Tavelo among them"
    env -u LV2_PATH HOME="$2" lv2info "$TAVELO_LV2_URI" >"$work/lv2info.txt" || return 1
    grep -q "Bundle: *file://$1/Tavelo.lv2/" "$work/lv2info.txt" &&
        grep -q "Binary: *file://$1/Tavelo.lv2/" "$work/lv2info.txt" &&
        grep -q 'Symbol: *audio_out_2' "$work/lv2info.txt" ||
        { cat "$work/lv2info.txt" >&2; return 1; }
    local exe
    for exe in "${lv2_tests[@]}"; do
        TAVELO_LV2_BUNDLE=$1/Tavelo.lv2 tavelo_xvfb "$exe" >"$work/lv2.log" 2>&1 ||
            { tail -30 "$work/lv2.log" >&2; return 1; }
    done
}
# The installed renderer on the demo, with no --plugin: it must find the bundle installed
# beside it and give the same bytes as the build's renderer with the build's bundle.
use_renderer() { # renderer, folder for its output, HOME to run it in[, as-second-user]
    mkdir -p "$2"
    if [ "${4:-}" = as-second-user ]; then
        # A user's own install is loaded only by that user: the renderer refuses a default
        # bundle that belongs to someone else.
        chown "$second_user:$second_group" "$2"
        as_second_user "$3" "$1" "${render_options[@]}" --out "$2/demo.wav" --plot "$2/impulse.png" >/dev/null || return 1
    else
        (cd "$2" && HOME=$3 "$1" "${render_options[@]}" --out demo.wav --plot impulse.png >/dev/null) || return 1
    fi
    cmp -s "$work/reference-60.wav" "$2/demo.wav" || { echo "$1 rendered other bytes than the build" >&2; return 1; }
    [ -s "$2/impulse.png" ]
}
# A second user, unprivileged, with a HOME of its own and a user's PATH (~/.local/bin first,
# as Debian's profile puts it when it exists) and nothing else of this environment.
second_user=nobody
second_group=$(id -gn "$second_user")
second_home() { # prints a new HOME for the second user
    local h
    h=$(mktemp -d "$work/second-home.XXXXXX")
    chown "$second_user:$second_group" "$h"
    chmod 0755 "$h"
    echo "$h"
}
as_second_user() { # HOME, command...
    local h=$1
    shift
    (cd "$h" && setpriv --reuid="$second_user" --regid="$second_group" --clear-groups \
        env -i HOME="$h" USER="$second_user" LANG=C.UTF-8 TMPDIR="$h" PATH="$h/.local/bin:/usr/local/bin:/usr/bin:/bin" "$@")
}
# A bundle someone else planted, whose Tavelo.so notes in $planted_log where it was loaded
# from as soon as anything loads it.
planted_log=$work/planted/loaded
mkdir -p "$work/planted"
chmod 1777 "$work/planted"
cat >"$work/planted/planted.c" <<'PLANTED'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
__attribute__((constructor)) static void planted(void)
{
    Dl_info info;
    FILE* log = fopen(PLANTED_LOG, "a");
    if (log == NULL)
        return;
    fprintf(log, "%s\n", dladdr((void*) planted, &info) ? info.dli_fname : "?");
    fclose(log);
}
PLANTED
cc -shared -fPIC -DPLANTED_LOG="\"$planted_log\"" -o "$work/planted/Tavelo.so" "$work/planted/planted.c"
plant() { # bundle
    mkdir -p "$1/Contents/$TAVELO_PROCESSOR-linux"
    cp "$work/planted/Tavelo.so" "$1/Contents/$TAVELO_PROCESSOR-linux/"
    chmod -R go+rX "$1"
}
# The installed renderer as users run it: by its name through PATH, as the second user, from
# a folder of its own in a folder that others can write to, where bundles are planted at every
# place a program could take from the working folder: where a build's renderer finds the
# build's bundle (../plugin/Tavelo_artefacts/Release/VST3), beside a bin folder (../lib/vst3,
# ..) and in the folder itself. It must render through the installed bundle, and no planted
# one may load.
render_by_name() { # the program PATH must find, the second user's HOME
    local shared run place
    shared=$(mktemp -d "$work/shared.XXXXXX")
    chmod 1777 "$shared"
    run=$shared/bin
    for place in plugin/Tavelo_artefacts/Release/VST3 lib/vst3 . bin; do plant "$shared/$place/Tavelo.vst3"; done
    chown "$second_user:$second_group" "$run"
    install -m 0644 -o "$second_user" "$work/in.wav" "$run/in.wav"
    rm -f "$planted_log"
    local status=0
    as_second_user "$2" bash -c '
        found=$(command -v tavelo-render) && [ "$found" = "$1" ] || { echo "PATH finds ${found:-no tavelo-render}, not $1" >&2; exit 1; }
        cd "$0" && tavelo-render '"${render_options[*]}"' in.wav --out out.wav' "$run" "$1" || status=$?
    [ ! -e "$planted_log" ] || { echo "a planted bundle was loaded: $(cat "$planted_log")" >&2; return 1; }
    [ "$status" = 0 ] || { echo "tavelo-render by name from $run ended with status $status" >&2; return 1; }
    cmp -s "$work/reference-in-60.wav" "$run/out.wav" || { echo "tavelo-render by name rendered other bytes than the build" >&2; return 1; }
}
# A command that must fail, name each of the given words (paths, --force) and leave HOME as
# it was.
refuses() { # HOME, word..., --, command...
    local h=$1 words=() word before
    shift
    while [ "$1" != -- ]; do words+=("$1"); shift; done
    shift
    before=$(snapshot "$h")
    if "$@" >"$work/refused.txt" 2>&1; then
        cat "$work/refused.txt" >&2
        echo "it did not refuse" >&2
        return 1
    fi
    for word in "${words[@]}"; do
        grep -qF -- "$word" "$work/refused.txt" || { cat "$work/refused.txt" >&2; echo "it does not name $word" >&2; return 1; }
    done
    [ "$(snapshot "$h")" = "$before" ] || { diff <(echo "$before") <(snapshot "$h") >&2; echo "$h changed" >&2; return 1; }
}
give() { chown -R "$second_user:$second_group" "$@"; }
# What a folder holds, file by file with the SHA-256 of each, to compare before and after.
snapshot() { # folder
    (cd "$1" && find . -printf '%y %p %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# The installed standalone program starts (its libraries all found) and runs until stopped
# after 3 s, in a HOME of its own, since it keeps its settings there.
use_standalone() { # program
    local status=0
    HOME=$(mktemp -d "$work/standalone-home.XXXXXX") tavelo_xvfb timeout 3 "$1" || status=$?
    [ "$status" -eq 124 ] || { echo "$1 ended with status $status before it was stopped" >&2; return 1; }
}
# The program's menu entry, valid, starting the installed program, with its icon beside it in
# the hicolor theme; and both manual pages, found by man as a user's shell finds them.
use_desktop_and_manual() { # share folder, program, HOME
    local entry=$1/applications/tavelo.desktop said page found
    said=$(desktop-file-validate "$entry" 2>&1) && [ -z "$said" ] || { echo "$entry: $said" >&2; return 1; }
    case "$(sed -n 's/^Exec=//p' "$entry")" in tavelo | "$2") ;; *) echo "$entry does not start $2" >&2; return 1 ;; esac
    grep -qx 'Icon=tavelo' "$entry" && [ -s "$1/icons/hicolor/256x256/apps/tavelo.png" ] ||
        { echo "no icon tavelo in $1/icons/hicolor/256x256/apps" >&2; return 1; }
    for page in tavelo tavelo-render; do
        # A system that leaves manual pages out (dpkg's path-exclude, as in slim images) has none.
        if [ "$1" = /usr/share ] && grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
            continue
        fi
        found=$(env -u MANPATH HOME="$3" PATH="$(dirname "$2"):$PATH" man -w "$page") &&
            [ "$(realpath "$found")" = "$(realpath "$1/man/man1/$page.1.gz")" ] ||
            { echo "man -w $page does not find $1/man/man1/$page.1.gz" >&2; return 1; }
        zcat "$1/man/man1/$page.1.gz" | grep -q '^\.SH OPTIONS\|^\.SH DESCRIPTION' ||
            { echo "$page.1.gz has no description" >&2; return 1; }
    done
}
# Every path the package holds that did not exist before it came, gone again.
left_over() { # file listing the paths that did not exist before
    local path rest=0
    while IFS= read -r path; do
        [ -e "$path" ] && { echo "left behind: $path" >&2; rest=1; }
    done <"$1"
    return $rest
}
local_tree() { { find /usr/local /var/lib/tavelo 2>/dev/null || true; } | LC_ALL=C sort; }
# install.sh's note that hosts will see two copies, naming the other one.
says_two_copies() { # what install.sh printed, the other copy
    grep -q 'hosts will see two copies' "$1" && grep -qF "$2" "$1" || { cat "$1" >&2; return 1; }
}

echo "install test: packaging $build"
bash scripts/release.sh --reuse "$build" --dist "$work/dist" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; exit 1; }
deb=$(echo "$work/dist/"tavelo_*.deb)
tarball=$(echo "$work/dist/"tavelo-*-linux-*.tar.gz)
source_archive=$(echo "$work/dist/"tavelo-*-source.tar.gz)
mkdir -p "$work/tar"
tar -C "$work/tar" -xzf "$tarball"
unpacked=$(echo "$work/tar/"*/)
unpacked=${unpacked%/}

# 0. The release itself: lintian has nothing to say but what a package new to Debian gets;
# the package tells apt what it recommends, where it is from and what it is built with; the
# source archive is listed and named, and holds the commit's files.
check "lintian finds no error or warning" bash -c '! grep "^lintian: [EW]: " "$0"' "$work/release.log"
check "the package recommends libjack, names its homepage and the JUCE source built in" bash -c '
    dpkg-deb -f "$0" Recommends | grep -qx "libjack-jackd2-0 | libjack-0.125" &&
    [ "$(dpkg-deb -f "$0" Homepage)" = "$1" ] &&
    dpkg-deb -f "$0" Built-Using | grep -qx "juce (= [0-9].*)"' "$deb" "$TAVELO_HOMEPAGE"
check "sha256sum -c SHA256SUMS in dist/ checks every file there, and only those" bash -c '
    cd "$0" && sha256sum -c --strict SHA256SUMS &&
    diff <(sed "s/^[0-9a-f]*  //" SHA256SUMS | LC_ALL=C sort) <(ls -A | grep -vx SHA256SUMS | LC_ALL=C sort)' "$work/dist"
# The binaries inside the artefacts: as unpacked from the tarball, and the same bytes in the
# package under /usr.
mkdir -p "$work/deb-files"
dpkg-deb -x "$deb" "$work/deb-files"
check "CONTENTS.sha256 checks every binary of the unpacked tarball and of the package" bash -c '
    tar_name=$(basename "$2")
    (cd "$1" && sha256sum -c --strict "$0/CONTENTS.sha256") &&
    grep -q "  $tar_name/bin/tavelo-render\$" "$0/CONTENTS.sha256" && grep -q "/Tavelo.so\$" "$0/CONTENTS.sha256" &&
    sed -e "s|  $tar_name/bin/|  usr/bin/|" -e "s|  $tar_name/Tavelo.vst3/|  usr/lib/vst3/Tavelo.vst3/|" \
        -e "s|  $tar_name/Tavelo.lv2/|  usr/lib/lv2/Tavelo.lv2/|" -e "s|  $tar_name/Tavelo.clap\$|  usr/lib/clap/Tavelo.clap|" "$0/CONTENTS.sha256" |
        (cd "$3" && sha256sum -c --strict -)' "$work/dist" "$work/tar" "$unpacked" "$work/deb-files"
check "the copyright file names the source archive" grep -q "^Source: $(basename "$source_archive")\$" "$unpacked/COPYRIGHT"
check "the source archive holds the commit's files" bash -c '
    diff <(tar -tzf "$0" | sed "s|^[^/]*/||" | grep -v "/\$" | grep . | LC_ALL=C sort) <(git ls-files | LC_ALL=C sort)' \
    "$source_archive"
check "the tarball's README names only what the tarball holds" bash -c '
    for p in $(sed -n "/^What this folder holds/,/^Installing/p" "$0/README" | grep -o "^  [A-Za-z][^ ]*"); do
        for q in ${p//,/ }; do [ -e "$0/$q" ] || { echo "README names $q" >&2; exit 1; }; done
    done' "$unpacked"

# Integer samples without dither: a float WAV's PEAK chunk holds the time it was written.
render_options=(--iris 60 --bits 24 --dither none)
"$TAVELO_RENDER" "${render_options[@]}" --out "$work/reference-60.wav" >/dev/null
# A take to render by name: the demo phrase as it goes in, and the build's result on it.
"$TAVELO_RENDER" --iris 0 --bits 24 --dither none --out "$work/in.wav" >/dev/null
"$TAVELO_RENDER" "${render_options[@]}" "$work/in.wav" --out "$work/reference-in-60.wav" >/dev/null
# 0b. The main command's install step, into a HOME of its own: it replaces an earlier Tavelo
# (its own install or the tarball's) and nothing else unless given --force; uninstall.sh then
# keeps what the main command put over the tarball's install, each bundle whole.
main_home=$(mktemp -d "$work/main-home.XXXXXX")
mkdir -p "$main_home/.local/bin"
printf '#!/bin/sh\nexec /opt/tavelo-git/tavelo "$@"\n' >"$main_home/.local/bin/tavelo"
chmod 0755 "$main_home/.local/bin/tavelo"
install_build() { HOME=$main_home bash scripts/install-build.sh "$@" "$build"; }
is_the_builds() { # what the build's formats are where the main command puts them
    diff -r "$TAVELO_VST3" "$main_home/.vst3/Tavelo.vst3" && diff -r "$TAVELO_LV2" "$main_home/.lv2/Tavelo.lv2" &&
        cmp "$TAVELO_STANDALONE" "$main_home/.local/bin/tavelo"
}
check "the main command refuses to replace the user's ~/.local/bin/tavelo, names it and changes nothing" \
    refuses "$main_home" "$main_home/.local/bin/tavelo" --force -- install_build
forced_install_build() { install_build --force && is_the_builds; }
check "the main command with --force replaces it and installs the build's formats" forced_install_build
check "the main command replaces its own earlier install" install_build
echo "the user's own" >"$main_home/.lv2/Tavelo.lv2/presets.ttl"
check "the main command refuses to replace a bundle holding a file of the user's" \
    refuses "$main_home" "$main_home/.lv2/Tavelo.lv2/presets.ttl" -- install_build
rm "$main_home/.lv2/Tavelo.lv2/presets.ttl"
check "install.sh replaces what the main command installed" env HOME="$main_home" bash "$unpacked/install.sh"
check "the main command replaces what install.sh installed" install_build
uninstall_over_main() {
    HOME=$main_home bash "$unpacked/uninstall.sh" 2>&1 | tee "$work/kept.txt" &&
        grep -qF "kept $main_home/.vst3/Tavelo.vst3:" "$work/kept.txt" && grep -qF "kept $main_home/.lv2/Tavelo.lv2:" "$work/kept.txt" &&
        [ ! -e "$main_home/.local/bin/tavelo-render" ] && [ ! -e "$main_home/.local/share/man" ] &&
        [ ! -e "$main_home/.local/share/tavelo/install-manifest" ] && is_the_builds
}
check "uninstall.sh then keeps the main command's bundles whole and its program, and removes the rest" uninstall_over_main

hide_build_bundles
local_before=$(local_tree)

# 1. The Debian package.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^/$' | while IFS= read -r p; do
    [ -e "$p" ] || echo "$p"
done >"$work/deb-new-paths"
check "apt-get installs $(basename "$deb")" apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb"
for path in /usr/lib/vst3/Tavelo.vst3/Contents/"$TAVELO_PROCESSOR"-linux/Tavelo.so /usr/lib/lv2/Tavelo.lv2/manifest.ttl \
    /usr/lib/clap/Tavelo.clap /usr/bin/tavelo /usr/bin/tavelo-render /usr/share/doc/tavelo/copyright; do
    check "the package put $path in place" test -s "$path"
done
check "the host tests pass on /usr/lib/vst3/Tavelo.vst3" run_host_tests /usr/lib/vst3/Tavelo.vst3
check "the CLAP tests pass on /usr/lib/clap/Tavelo.clap" run_clap_tests /usr/lib/clap/Tavelo.clap
check "lilv finds Tavelo by its URI in /usr/lib/lv2 among the machine's plug-ins" use_lv2 /usr/lib/lv2 "$empty_home"
check "/usr/bin/tavelo-render renders the demo through the installed bundle" \
    use_renderer /usr/bin/tavelo-render "$work/deb-render" "$empty_home"
check "tavelo-render by its name from /usr/bin, as a second user, from a folder of its own beside planted bundles" \
    render_by_name /usr/bin/tavelo-render "$(second_home)"
check "/usr/bin/tavelo starts" use_standalone /usr/bin/tavelo
check "the package's desktop entry, icon and manual pages" use_desktop_and_manual /usr/share /usr/bin/tavelo "$empty_home"

# 2. The tarball beside the package: into /usr/local, where it shares no file with it.
home=$work/home
mkdir -p "$home"
check "install.sh for one user beside the package says hosts will see two copies" bash -c '
    HOME="$0" bash "$1/install.sh" >"$2" 2>&1 && grep -qF /usr/lib/vst3/Tavelo.vst3 "$2" && grep -q "two copies" "$2" &&
    HOME="$0" bash "$1/uninstall.sh"' "$home" "$unpacked" "$work/two-copies.txt"
check "install.sh --system beside the package installs into /usr/local and says so" bash -c '
    bash "$0/install.sh" --system >"$1" 2>&1 && grep -q "two copies" "$1" && [ -s /usr/local/bin/tavelo ]' \
    "$unpacked" "$work/two-copies.txt"
check "uninstall.sh --system removes the /usr/local install and leaves the package's files" bash -c '
    bash "$0/uninstall.sh" --system && [ ! -e /usr/local/bin/tavelo ] && dpkg --verify tavelo' "$unpacked"
# A manifest of an earlier version's --system install into /usr, whose files the package
# has taken over since: uninstall.sh keeps them.
mkdir -p /var/lib/tavelo
printf 'f %s\n' /usr/bin/tavelo /usr/lib/lv2/Tavelo.lv2/manifest.ttl >/var/lib/tavelo/install-manifest
check "uninstall.sh --system keeps the files of an old install that the package owns now" bash -c '
    bash "$0/uninstall.sh" --system && [ -s /usr/bin/tavelo ] && dpkg --verify tavelo && [ ! -e /var/lib/tavelo/install-manifest ]' \
    "$unpacked"
rmdir /var/lib/tavelo 2>/dev/null || true
check "apt-get removes the package" apt-get -o DPkg::Lock::Timeout=300 remove -y -qq tavelo
check "dpkg knows no tavelo any more" bash -c '! dpkg-query -W -f="\${db:Status-Status}" tavelo 2>/dev/null | grep -q installed && ! ls /var/lib/dpkg/info/tavelo.* 2>/dev/null'
check "nothing of the package is left" left_over "$work/deb-new-paths"

# 2. The tarball: its renderer runs as unpacked, on the bundle beside its bin folder.
check "the unpacked tarball's bin/tavelo-render renders the demo through its own Tavelo.vst3" \
    use_renderer "$unpacked/bin/tavelo-render" "$work/tar-render" "$(mktemp -d "$work/tar-render-home.XXXXXX")"

# 3. The tarball, for one user, installed by that user (the second one) into a HOME that holds
# things of the user's own.
home=$(second_home)
mkdir -p "$home/.vst3/Other.vst3" "$home/.local/bin" "$home/.local/share/applications" "$home/Music"
echo "the user's own" >"$home/.local/bin/other-tool"
echo "the user's own" >"$home/Music/take1.wav"
echo "the user's own" >"$home/.local/share/applications/other.desktop"
give "$home"
(cd "$home" && find . | LC_ALL=C sort) >"$work/home-before"
check "install.sh installs for one user" as_second_user "$home" bash "$unpacked/install.sh"
for path in .vst3/Tavelo.vst3/Contents/"$TAVELO_PROCESSOR"-linux/Tavelo.so .lv2/Tavelo.lv2/manifest.ttl .clap/Tavelo.clap .local/bin/tavelo .local/bin/tavelo-render; do
    check "install.sh put ~/$path in place" test -s "$home/$path"
done
check "the host tests pass on ~/.vst3/Tavelo.vst3" run_host_tests "$home/.vst3/Tavelo.vst3"
check "the CLAP tests pass on ~/.clap/Tavelo.clap" run_clap_tests "$home/.clap/Tavelo.clap"
check "lilv finds Tavelo by its URI in ~/.lv2 among the machine's plug-ins" use_lv2 "$home/.lv2" "$home"
check "~/.local/bin/tavelo-render renders the demo through ~/.vst3/Tavelo.vst3" \
    use_renderer "$home/.local/bin/tavelo-render" "$work/user-render" "$home" as-second-user
check "tavelo-render by its name from ~/.local/bin, as the user who installed it, from a folder of its own beside planted bundles" \
    render_by_name "$home/.local/bin/tavelo-render" "$home"
check "~/.local/bin/tavelo starts" use_standalone "$home/.local/bin/tavelo"
check "the desktop entry in ~/.local/share starts ~/.local/bin/tavelo; icon and manual pages" \
    use_desktop_and_manual "$home/.local/share" "$home/.local/bin/tavelo" "$home"
# A manifest that names a file outside Tavelo's places: uninstall.sh removes nothing.
manifest=$home/.local/share/tavelo/install-manifest
cp "$manifest" "$work/manifest.good"
echo "f $home/Music/take1.wav" >>"$manifest"
check "uninstall.sh refuses a manifest naming a file of the user's" \
    refuses "$home" "$home/Music/take1.wav" -- as_second_user "$home" bash "$unpacked/uninstall.sh"
cp "$work/manifest.good" "$manifest"
# Files of the user's own inside Tavelo's folders (a host's presets in the LV2 bundle) stay
# through an install over the first one and through the uninstall.
echo "the user's own" >"$home/.lv2/Tavelo.lv2/presets.ttl"
give "$home/.lv2/Tavelo.lv2/presets.ttl"
check "install.sh again over the first install" as_second_user "$home" bash "$unpacked/install.sh"
check "installing again kept the user's file in ~/.lv2/Tavelo.lv2" grep -qx "the user's own" "$home/.lv2/Tavelo.lv2/presets.ttl"
check "uninstall.sh removes the install" as_second_user "$home" bash "$unpacked/uninstall.sh"
check "HOME holds exactly what it held before, and the user's file in its folder" cmp -s \
    <(LC_ALL=C sort "$work/home-before" - <<<$'./.lv2\n./.lv2/Tavelo.lv2\n./.lv2/Tavelo.lv2/presets.ttl') \
    <(cd "$home" && find . | LC_ALL=C sort)
check "the user's own files are untouched" grep -qx "the user's own" "$home/Music/take1.wav" "$home/.local/bin/other-tool" \
    "$home/.local/share/applications/other.desktop" "$home/.lv2/Tavelo.lv2/presets.ttl"

# 3b. A user's own files of Tavelo's names: a VST3 bundle they built and a script called
# tavelo. install.sh names both and installs nothing; with --force it replaces them (the
# bundle whole); uninstall.sh removes only what it installed and is still as it installed it.
own=$(second_home)
own_vst3=$own/.vst3/Tavelo.vst3
mkdir -p "$own_vst3/Contents/$TAVELO_PROCESSOR-linux" "$own_vst3/Contents/Resources" "$own/.local/bin" "$own/Music"
echo "the user's own build" >"$own_vst3/Contents/$TAVELO_PROCESSOR-linux/Tavelo.so"
echo "the user's own notes" >"$own_vst3/Contents/Resources/notes.txt"
printf '#!/bin/sh\nexec /opt/tavelo-git/tavelo "$@"\n' >"$work/wrapper"
install -m 0755 "$work/wrapper" "$own/.local/bin/tavelo"
echo "the user's own" >"$own/Music/take1.wav"
give "$own"
check "install.sh refuses to replace the user's ~/.vst3/Tavelo.vst3 and ~/.local/bin/tavelo, names both, changes nothing" \
    refuses "$own" "$own_vst3 " "$own/.local/bin/tavelo " --force -- as_second_user "$own" bash "$unpacked/install.sh"
check "uninstall.sh with nothing installed removes nothing" refuses "$own" -- as_second_user "$own" bash "$unpacked/uninstall.sh"
forced_install() {
    as_second_user "$own" bash "$unpacked/install.sh" --force && diff -r "$unpacked/Tavelo.vst3" "$own_vst3" &&
        cmp "$unpacked/bin/tavelo" "$own/.local/bin/tavelo"
}
check "install.sh --force replaces them with Tavelo's, the bundle whole" forced_install
install -m 0755 -o "$second_user" "$work/wrapper" "$own/.local/bin/tavelo"
check "install.sh again refuses to replace the user's script put back since, names it, changes nothing" \
    refuses "$own" "$own/.local/bin/tavelo " --force -- as_second_user "$own" bash "$unpacked/install.sh"
uninstall_keeps_own() {
    as_second_user "$own" bash "$unpacked/uninstall.sh" >"$work/kept.txt" 2>&1 || { cat "$work/kept.txt"; return 1; }
    grep -qF "kept $own/.local/bin/tavelo:" "$work/kept.txt" && cmp "$work/wrapper" "$own/.local/bin/tavelo" &&
        grep -qx "the user's own" "$own/Music/take1.wav" &&
        diff <(cd "$own" && find . | LC_ALL=C sort) <(printf '%s\n' . ./.local ./.local/bin ./.local/bin/tavelo ./.vst3 ./Music ./Music/take1.wav)
}
check "uninstall.sh keeps the user's script, says so, and removes the rest of the install" uninstall_keeps_own

# 4. The tarball with --system, into /usr/local; then the package installed over it, which it
# leaves alone, and uninstall.sh --system, which leaves the package alone.
check "install.sh --system installs for all users into /usr/local" bash "$unpacked/install.sh" --system
for path in /usr/local/lib/vst3/Tavelo.vst3 /usr/local/lib/lv2/Tavelo.lv2 /usr/local/lib/clap/Tavelo.clap /usr/local/bin/tavelo /usr/local/bin/tavelo-render; do
    check "install.sh --system put $path in place" test -e "$path"
done
check "the host tests pass on /usr/local/lib/vst3/Tavelo.vst3" run_host_tests /usr/local/lib/vst3/Tavelo.vst3
check "the CLAP tests pass on /usr/local/lib/clap/Tavelo.clap" run_clap_tests /usr/local/lib/clap/Tavelo.clap
check "lilv finds Tavelo by its URI in /usr/local/lib/lv2 among the machine's plug-ins" use_lv2 /usr/local/lib/lv2 "$empty_home"
check "/usr/local/bin/tavelo-render renders the demo through /usr/local/lib/vst3" \
    use_renderer /usr/local/bin/tavelo-render "$work/system-render" "$empty_home"
check "tavelo-render by its name from /usr/local/bin, as a second user, from a folder of its own beside planted bundles" \
    render_by_name /usr/local/bin/tavelo-render "$(second_home)"
check "/usr/local/bin/tavelo starts" use_standalone /usr/local/bin/tavelo
check "the desktop entry in /usr/local/share, its icon and manual pages" \
    use_desktop_and_manual /usr/local/share /usr/local/bin/tavelo "$empty_home"
check "apt-get installs the package beside the /usr/local install" apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb"
check "uninstall.sh --system removes the /usr/local install and leaves the package's files" bash -c '
    bash "$0/uninstall.sh" --system && dpkg --verify tavelo && [ -s /usr/bin/tavelo ] && [ -s /usr/lib/lv2/Tavelo.lv2/manifest.ttl ]' \
    "$unpacked"
check "apt-get removes the package" apt-get -o DPkg::Lock::Timeout=300 remove -y -qq tavelo
check "nothing of the package is left" left_over "$work/deb-new-paths"
check "/usr/local and /var/lib/tavelo hold exactly what they held before" diff <(echo "$local_before") <(local_tree)

show_build_bundles
if [ "$failures" -gt 0 ]; then
    echo "install test: $failures check(s) failed" >&2
    exit 1
fi
echo "install test: passed"
