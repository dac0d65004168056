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
