#!/usr/bin/env bash
# The test command: installs what is missing, builds, fuzzes the saved-state reader for a
# short while, runs the suite with AddressSanitizer and UBSan and the threaded stress test with
# ThreadSanitizer, then the whole suite in Release, each under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/bootstrap.sh

build=${TAVELO_BUILD_DIR:-build}
# One compiler job a core, but no more than the memory holds: a sanitizer build of JUCE's
# larger modules takes about 2 GB a job.
mem_jobs=$(awk '/MemAvailable/ { j = int($2 / 2200000); print (j < 1 ? 1 : j) }' /proc/meminfo)
jobs=$(nproc)
[ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

# Formatting of the project's own sources.
git ls-files -- '*.cpp' '*.h' | xargs -r clang-format --dry-run -Werror

# Hostile saved state: the fuzz target, in a clang build folder of its own, replays its seed
# corpus and fuzzes for 30 s (tools/fuzz-state.sh SECONDS WORKERS runs it longer).
TAVELO_JOBS=$jobs TAVELO_FUZZ_BUILD_DIR="$build-fuzz" bash tools/fuzz-state.sh 30

# The suite again with AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of
# its own that later runs reuse (its first build compiles JUCE once more).
supp="$PWD/tests/reliability"
cmake -S . -B "$build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_SANITIZE=ON >/dev/null
cmake --build "$build-asan" -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp" \
LSAN_OPTIONS="suppressions=$supp/lsan.supp" \
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build-asan" --output-on-failure -j "$jobs" --timeout 600

# The threaded stress test under ThreadSanitizer for a few seconds (the README gives a longer
# run). Only its own executable is built there.
cmake -S . -B "$build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_TSAN=ON >/dev/null
cmake --build "$build-tsan" -j "$jobs" --target tavelo_reliability_tests
TAVELO_STRESS_SECONDS=3 TSAN_OPTIONS="halt_on_error=1:suppressions=$supp/tsan.supp" \
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build-tsan/tests/reliability/tavelo_reliability_tests" --gtest_filter='Stress.*'

# The whole suite in the Release build, last, so its summary closes the run.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
