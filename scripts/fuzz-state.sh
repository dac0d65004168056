#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fuzzes the loading of saved state with libFuzzer: scripts/fuzz-state.sh [SECONDS] [WORKERS]
# Builds the fuzz target in a clang build directory of its own (incrementally), replays the
# committed seed corpus, then fuzzes for SECONDS (default 30) with WORKERS processes (default 1).
# New inputs collect in the build directory, never in the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

seconds=${1:-30}
workers=${2:-1}
build=$(realpath -m "${TAVELO_FUZZ_BUILD_DIR:-build-fuzz}")

bash scripts/bootstrap.sh test
CC=clang CXX=clang++ tavelo_build "$build" Release -DTAVELO_FUZZ=ON -- tavelo_state_fuzz

fuzzer="$build/tests/state/fuzz/tavelo_state_fuzz"
seeds=$PWD/tests/state/fuzz/corpus
corpus="$build/state-corpus"
mkdir -p "$corpus"
options=(-dict="$PWD/tests/state/fuzz/state.dict" -max_len=16384 -timeout=20 -rss_limit_mb=4096
         -artifact_prefix="$build/")

echo "fuzz-state: replaying $(ls "$seeds" | wc -l) seeds"
if ! replay=$("$fuzzer" "${options[@]}" "$seeds"/* 2>&1); then
    echo "$replay" >&2
    exit 1
fi

echo "fuzz-state: fuzzing for $seconds s with $workers worker(s)"
if [ "$workers" -gt 1 ]; then
    # Each job runs for the whole time; the logs (fuzz-N.log) land in the build directory.
    (cd "$build" && "$fuzzer" "${options[@]}" -max_total_time="$seconds" \
        -jobs="$workers" -workers="$workers" -print_final_stats=1 "$corpus" "$seeds")
else
    "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds"
fi
