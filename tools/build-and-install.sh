#!/usr/bin/env bash
# The main command: installs what is missing, builds the plug-in and the renderer in
# Release, installs Tavelo.vst3 into ~/.vst3 and renders the demo through the installed
# plug-in into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh

bash tools/bootstrap.sh

build=${TAVELO_BUILD_DIR:-build}
tavelo_build "$build" Release -- Tavelo_VST3 tavelo-render

bundle="$build/Tavelo_artefacts/Release/VST3/Tavelo.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Tavelo.vst3.new"
cp -R "$bundle" "$dest/Tavelo.vst3.new"
rm -rf "$dest/Tavelo.vst3"
mv "$dest/Tavelo.vst3.new" "$dest/Tavelo.vst3"

# The demo: the built-in phrase as it goes in (iris 0 and wet off pass it unchanged), then
# through Tavelo at iris 60, its impulse response, and the editor at the same setting.
out="$PWD/out"
mkdir -p "$out"
render=("$build/tools/render/tavelo-render" --plugin "$dest/Tavelo.vst3")
"${render[@]}" --out "$out/demo-dry.wav"
"${render[@]}" --iris 60 --out "$out/demo-tavelo.wav" --plot "$out/impulse.png"
tavelo_with_display "${render[@]}" --iris 60 --editor "$out/editor.png"

echo "Installed:        $dest/Tavelo.vst3"
echo "Demo, dry:        $out/demo-dry.wav"
echo "Demo, iris 60:    $out/demo-tavelo.wav"
echo "Impulse response: $out/impulse.png"
echo "Editor:           $out/editor.png"
echo "Renderer:         $(cd "$build" && pwd)/tools/render/tavelo-render (--help lists its options)"
