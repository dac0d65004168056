#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main command: installs what is missing, builds the plug-in, the standalone program and
# the renderer in Release, installs Tavelo.vst3 into ~/.vst3, Tavelo.lv2 into ~/.lv2, Tavelo.clap into ~/.clap and the
# program as ~/.local/bin/tavelo, and renders the demo through the installed plug-in into out/.
# It replaces only an earlier Tavelo there; anything else of those names is named and kept
# (and nothing installed) unless --force is given.
#
#   scripts/build-and-install.sh [--force]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
force=()
for arg in "$@"; do
    case "$arg" in
        --force) force=(--force) ;;
        -h | --help)
            echo "usage: scripts/build-and-install.sh [--force]"
            echo "  --force   replace what is in ~/.vst3/Tavelo.vst3, ~/.lv2/Tavelo.lv2 and ~/.local/bin/tavelo"
            echo "            even when it is not an earlier Tavelo"
            exit 0
            ;;
        *) echo "usage: scripts/build-and-install.sh [--force]" >&2; exit 2 ;;
    esac
done

bash scripts/bootstrap.sh build

build=${TAVELO_BUILD_DIR:-build}
# The tests and their tools are the test command's (scripts/test.sh turns them on again).
tavelo_build "$build" Release -DTAVELO_BUILD_TESTS=OFF -- Tavelo_VST3 Tavelo_LV2 Tavelo_CLAP Tavelo_Standalone tavelo-render

bash scripts/install-build.sh "${force[@]}" "$build"
source "$build/release-info.sh"
dest="$HOME/.vst3"

# The demo: the built-in phrase as it goes in (iris 0 and wet off pass it unchanged), then
# through Tavelo at iris 60, its impulse response, and the editor at the same setting.
out="$PWD/out"
mkdir -p "$out"
render=("$TAVELO_RENDER" --plugin "$dest/Tavelo.vst3")
"${render[@]}" --out "$out/demo-dry.wav"
"${render[@]}" --iris 60 --out "$out/demo-tavelo.wav" --plot "$out/impulse.png"
tavelo_with_display "${render[@]}" --iris 60 --editor "$out/editor.png"

echo "Installed:        $dest/Tavelo.vst3"
echo "                  $HOME/.lv2/Tavelo.lv2"
echo "                  $HOME/.clap/Tavelo.clap"
echo "                  $HOME/.local/bin/tavelo (the standalone program)"
echo "Demo, dry:        $out/demo-dry.wav"
echo "Demo, iris 60:    $out/demo-tavelo.wav"
echo "Impulse response: $out/impulse.png"
echo "Editor:           $out/editor.png"
echo "Renderer:         $TAVELO_RENDER (--help lists its options)"
