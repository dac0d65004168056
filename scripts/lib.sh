# SPDX-License-Identifier: AGPL-3.0-or-later
# Steps the entry scripts share; sourced, not run. Expects to be sourced from the project's
# top folder (the entry scripts cd there first).

# Compiler jobs: one a core, but no more than the memory holds (a sanitizer build of JUCE's
# larger modules takes about 2 GB a job). TAVELO_JOBS overrides.
tavelo_jobs()
{
    if [ -n "${TAVELO_JOBS:-}" ]; then
        echo "$TAVELO_JOBS"
        return
    fi
    local cores mem_jobs
    cores=$(nproc)
    mem_jobs=$(awk '/MemAvailable/ { j = int($2 / 2200000); print (j < 1 ? 1 : j) }' /proc/meminfo)
    echo $((mem_jobs < cores ? mem_jobs : cores))
}

# tavelo_build DIR BUILD_TYPE [CMAKE_OPTIONS...] [-- TARGETS...]: configures DIR with Ninja
# (quietly; a configure error still shows) and builds the targets, or everything.
tavelo_build()
{
    local dir=$1 type=$2
    shift 2
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${options[@]}" >/dev/null
    if [ "${#targets[@]}" -gt 0 ]; then
        cmake --build "$dir" -j "$(tavelo_jobs)" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$(tavelo_jobs)"
    fi
}

# tavelo_ctest DIR [CTEST_OPTIONS...]: the suite of a build folder under a virtual X display;
# a selection that matches no test fails rather than passing having run nothing.
tavelo_ctest()
{
    local dir=$1
    shift
    tavelo_xvfb ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$(tavelo_jobs)" --timeout 600 "$@"
}

# tavelo_test_areas: the test areas, one a line, as tests/areas.txt lists them (tests/CMakeLists.txt
# reads the same file).
tavelo_test_areas()
{
    grep -E '^[a-z0-9_]+$' tests/areas.txt
}

# tavelo_xvfb COMMAND...: runs the command on a virtual X display of its own (Xvfb), as the
# tests need: they press keys and open windows on it.
tavelo_xvfb()
{
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}

# tavelo_with_display COMMAND...: runs the command on the current X display, or on a virtual
# one when there is none.
tavelo_with_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        tavelo_xvfb "$@"
    fi
}
