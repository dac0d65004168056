# SPDX-License-Identifier: AGPL-3.0-or-later
# JUCE: a tree of the user's own (TAVELO_JUCE_DIR, cache variable or environment), else
# Debian's JUCE 8.0.6 source package, fetched, verified and mended once into a cache. The
# fetch script runs at every configure (it only checks its stamp when the tree is there), and
# a change to the fixes configures again, so the build always uses the tree they make.
set(TAVELO_JUCE_DIR "$ENV{TAVELO_JUCE_DIR}" CACHE PATH "JUCE source tree to build against (empty: Debian's, fetched)")
if(EXISTS "${TAVELO_JUCE_DIR}/.tavelo-verified")
    # A tree the fetch script made, kept by an earlier configure: not one of the user's own.
    set(TAVELO_JUCE_DIR "" CACHE PATH "JUCE source tree to build against (empty: Debian's, fetched)" FORCE)
endif()
if(NOT TAVELO_JUCE_DIR)
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh"
                    OUTPUT_VARIABLE fetched_juce OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE fetch_result)
    if(fetch_result)
        message(FATAL_ERROR "Could not fetch JUCE; set TAVELO_JUCE_DIR to a JUCE tree")
    endif()
    set(TAVELO_JUCE_DIR "${fetched_juce}")
    # The version of Debian's source package the tree comes from, for the package's Built-Using.
    file(STRINGS "${TAVELO_JUCE_DIR}/.tavelo-debian-version" tavelo_juce_debian_version LIMIT_COUNT 1)
    file(GLOB juce_fixes CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/juce/patches/*.patch")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh" "${PROJECT_SOURCE_DIR}/scripts/debian-fetch.sh"
                 ${juce_fixes})
endif()
# JUCE builds its juceaide helper in a nested build of its own tree: another tree needs a new one.
if(NOT "${tavelo_juce_tree_built}" STREQUAL "${TAVELO_JUCE_DIR}")
    file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/juce/tools")
endif()
set(tavelo_juce_tree_built "${TAVELO_JUCE_DIR}" CACHE INTERNAL "The JUCE tree this build folder was configured with")
include(${CMAKE_CURRENT_LIST_DIR}/juce/JuceMends.cmake)
# juceaide's nested build takes its parallelism from the environment.
if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
    set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${cores})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Reproducible.cmake)
add_subdirectory("${TAVELO_JUCE_DIR}" juce EXCLUDE_FROM_ALL)

find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

# The JUCE settings shared by the plug-in and the host library: system codecs, and nothing
# the effect does not use (no FLAC or Ogg, no web browser, no network).
set(tavelo_juce_definitions
    ${tavelo_juce_system_codecs}
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0)

# JUCE keeps a target's module include paths and settings private to it. This hands those of
# FROM on to everything that links TO (an INTERFACE library, or FROM itself).
function(tavelo_reexport_juce_usage from to)
    target_include_directories(${to} INTERFACE $<TARGET_PROPERTY:${from},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${to} INTERFACE $<TARGET_PROPERTY:${from},COMPILE_DEFINITIONS>)
endfunction()
