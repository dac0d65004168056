#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The test command: installs what is missing, checks the formatting, builds, runs clang-tidy,
# fuzzes the saved-state reader for a short while, runs the suite with AddressSanitizer and UBSan and the
# threaded stress test with ThreadSanitizer, then the whole suite in Release, each under a
# virtual X display.
#
# scripts/test.sh --quick [AREA...] is the developer loop: the formatting check, the Release
# build and the suite (or only the named areas, listed in tests/areas.txt), without the
# tidy check, the fuzzing, the sanitizer builds and the install test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

quick=0
areas=()
if [ "${1:-}" = "--quick" ]; then
    quick=1
    shift
    areas=("$@")
    known=$(tavelo_test_areas)
    for area in "${areas[@]}"; do
        if ! grep -qxF -- "$area" <<<"$known"; then
            echo "test.sh: no test area \"$area\"; the areas (tests/areas.txt) are:" $known >&2
            exit 2
        fi
    done
fi

bash scripts/bootstrap.sh test

# Formatting of the project's own sources first: a slip fails in seconds.
git ls-files -- '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

build=${TAVELO_BUILD_DIR:-build}
tavelo_build "$build" Release -DTAVELO_BUILD_TESTS=ON

if [ "$quick" -eq 1 ]; then
    labels=()
    [ "${#areas[@]}" -eq 0 ] || labels=(-L "^($(IFS='|'; echo "${areas[*]}"))\$")
    tavelo_ctest "$build" "${labels[@]}"
    exit 0
fi

# clang-tidy's checks (.clang-tidy) on the project's own sources, from the build's compile
# commands (scripts/tidy.sh runs them alone).
bash scripts/tidy.sh "$build"

# Hostile saved state: the fuzz target, in a clang build folder of its own, replays its seed
# corpus and fuzzes for 30 s (scripts/fuzz-state.sh SECONDS WORKERS runs it longer).
TAVELO_FUZZ_BUILD_DIR="$build-fuzz" bash scripts/fuzz-state.sh 30

# The suite again with AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of
# its own that later runs reuse (its first build compiles JUCE once more).
supp="$PWD/tests/reliability"
tavelo_build "$build-asan" RelWithDebInfo -DTAVELO_SANITIZE=ON
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp" \
LSAN_OPTIONS="suppressions=$supp/lsan.supp" \
tavelo_ctest "$build-asan"

# The threaded stress test under ThreadSanitizer for a few seconds (the README gives a longer
# run). Only its own executable is built there.
tavelo_build "$build-tsan" RelWithDebInfo -DTAVELO_TSAN=ON -- tavelo_reliability_tests
TAVELO_STRESS_SECONDS=3 TSAN_OPTIONS="halt_on_error=1:suppressions=$supp/tsan.supp" \
tavelo_xvfb "$build-tsan/tests/reliability/tavelo_reliability_tests" --gtest_filter='Stress.*'

# The release artefacts, packaged from this Release build, installed, used and removed as a
# user would (needs root: without it the test says so and skips).
bash tests/install/install-test.sh "$build"

# The whole suite in the Release build, last, so its summary closes the run.
tavelo_ctest "$build"
