#!/usr/bin/env bash
# The main command: installs what is missing, builds the plug-in in Release and installs
# Tavelo.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/bootstrap.sh

build=${TAVELO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target Tavelo_VST3

bundle="$build/Tavelo_artefacts/Release/VST3/Tavelo.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Tavelo.vst3.new"
cp -R "$bundle" "$dest/Tavelo.vst3.new"
rm -rf "$dest/Tavelo.vst3"
mv "$dest/Tavelo.vst3.new" "$dest/Tavelo.vst3"
echo "Installed: $dest/Tavelo.vst3"
