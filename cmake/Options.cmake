# SPDX-License-Identifier: AGPL-3.0-or-later
# The build's switches. The checking builds apply to everything, JUCE's modules included;
# configure them as RelWithDebInfo (JUCE adds -O3 to Release ones).
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

option(TAVELO_BUILD_TESTS "Build the tests, benchmarks and tools" ON)
option(TAVELO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVELO_TSAN "Build with ThreadSanitizer" OFF)
option(TAVELO_FUZZ "Build the saved-state fuzz target (clang only; scripts/fuzz-state.sh)" OFF)
