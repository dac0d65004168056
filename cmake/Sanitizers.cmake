# SPDX-License-Identifier: AGPL-3.0-or-later
# With UBSan's checks, optimising JUCE takes most of the build's time, so the ASan+UBSan build
# is unoptimised, with line tables for the reports. UBSan stops at the first finding through
# UBSAN_OPTIONS=halt_on_error=1 rather than at compile time, so that its suppressions can take
# effect (scripts/test.sh sets both).
if(TAVELO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -O0 -g1)
    add_link_options(-fsanitize=address,undefined)
endif()
if(TAVELO_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=thread)
endif()

# The fuzz build gives the plug-in's shared code (the processor and JUCE's XML, value tree and
# parameter code) coverage for libFuzzer and the address and undefined-behaviour checks.
set(tavelo_fuzz_checks -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
if(TAVELO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVELO_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
