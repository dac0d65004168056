#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# clang-tidy with the checks of .clang-tidy on the project's own sources (not JUCE's, not the
# generated ones), in parallel, from the compile commands of a configured build folder.
# scripts/tidy.sh [BUILD_DIR]; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json: configure $build first" >&2; exit 2; }
own="$PWD/(engine|text|plugin|host|render|tools|tests|bench)/"
run-clang-tidy -p "$build" -j "$(tavelo_jobs)" -quiet -header-filter="^$own" "^$own" \
    > "$build/tidy.log" 2>&1 || { grep -E -A4 '(warning|error):' "$build/tidy.log" >&2; echo "tidy.sh: findings above (all in $build/tidy.log)" >&2; exit 1; }
echo "clang-tidy: no findings"
