#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole suite with ctest
# under a virtual X display (the editor tests need one).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/bootstrap.sh

build=${TAVELO_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

# Formatting of the project's own sources.
git ls-files -- '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# Hostile saved state: the fuzz target, in a clang build folder of its own, replays its seed
# corpus and fuzzes for 30 s (tools/fuzz-state.sh SECONDS WORKERS runs it longer).
TAVELO_FUZZ_BUILD_DIR="$build-fuzz" bash tools/fuzz-state.sh 30
