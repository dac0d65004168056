#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds and runs the benchmarks: the engine against its literal reference, the plug-in's
# processBlock through VST3, its LV2 run() and CLAP process() against the engine alone and
# x42's nodelay, tavelo-render on a folder on all cores against one at a time, and the editor
# (repaint, opening, CPU on screen, hidden and closed, in a bare window and inside the
# project's own VST3 host; under a virtual X display when there is none). Each prints its
# figures as ratios to references measured in the same run. Extra arguments go to every
# benchmark executable (for example --benchmark_filter=...); by default the audio
# benchmarks run five times, interleaved, and the medians are reported.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/bootstrap.sh test

build=${TAVELO_BUILD_DIR:-build}
tavelo_build "$build" Release -DTAVELO_BUILD_TESTS=ON -- tavelo_bench tavelo_plugin_bench tavelo_client_bench tavelo_editor_bench tavelo_host_editor_bench \
    tavelo_render_bench

args=("$@")
[ "${#args[@]}" -gt 0 ] || args=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
                                  --benchmark_report_aggregates_only=true)

"$build/bench/tavelo_bench" "${args[@]}"
echo
"$build/bench/tavelo_plugin_bench" "${args[@]}"
echo
"$build/bench/tavelo_client_bench" "${args[@]}"
echo
"$build/bench/tavelo_render_bench" "${args[@]}"
echo

# The editor's window benchmarks need an X display.
tavelo_with_display "$build/bench/tavelo_editor_bench" "$@"
echo
tavelo_with_display "$build/bench/tavelo_host_editor_bench" "$@"
