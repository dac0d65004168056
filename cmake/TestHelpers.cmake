# SPDX-License-Identifier: AGPL-3.0-or-later
# One helper per kind of test or benchmark program. Every kind links the common test kit
# (tests/support); the keyword LOCK names a resource that ctest must never let two of its
# tests use at once, and LINK adds libraries.
include(GoogleTest)

# Each test is labelled with its area (the folder under tests/), so `ctest -L editor` runs one.
function(tavelo_register_tests name)
    cmake_parse_arguments(arg "" "LOCK" "" ${ARGN})
    set(properties LABELS ${tavelo_test_area})
    if(arg_LOCK)
        list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# A plain GoogleTest program: no JUCE, no initialiser (the engine, the pictures, the hosts
# written on the SDK or lilv alone).
function(tavelo_add_test name)
    cmake_parse_arguments(arg "" "LOCK" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE tavelo_test_common GTest::gtest_main ${arg_LINK})
    tavelo_register_tests(${name} LOCK "${arg_LOCK}")
endfunction()

# A test of the plug-in's own code: it links the shared code the bundle is built from, with
# one main holding a JUCE initialiser for the whole run.
function(tavelo_add_plugin_test name)
    cmake_parse_arguments(arg "" "LOCK" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${arg_SOURCES} ${tavelo_test_main})
    target_link_libraries(${name} PRIVATE tavelo_plugin_code tavelo_test_common GTest::gtest ${arg_LINK})
    tavelo_register_tests(${name} LOCK "${arg_LOCK}")
endfunction()

# A plug-in test that holds keys on the shared X server or reads its keyboard: registered
# under a lock so ctest never runs two of them at once.
function(tavelo_add_window_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LINK" ${ARGN})
    tavelo_add_plugin_test(${name} SOURCES ${arg_SOURCES} LINK tavelo_test_x11 ${arg_LINK} LOCK x_server_keyboard)
endfunction()

# A test that is a VST3 host: it loads the built bundle through JUCE's hosting, the way a DAW does.
function(tavelo_add_host_test name)
    cmake_parse_arguments(arg "" "LOCK" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${arg_SOURCES} ${tavelo_test_main})
    target_link_libraries(${name} PRIVATE tavelo_vst3_host tavelo_test_common GTest::gtest ${arg_LINK})
    target_compile_definitions(${name} PRIVATE TAVELO_VST3_BUNDLE="${tavelo_vst3_bundle}")
    add_dependencies(${name} Tavelo_VST3)
    tavelo_register_tests(${name} LOCK "${arg_LOCK}")
endfunction()

# A Google Benchmark program (bench/); it reports its figures as ratios (bench/BenchReport.h).
function(tavelo_add_benchmark name)
    cmake_parse_arguments(arg "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE tavelo_test_common benchmark::benchmark ${arg_LINK})
endfunction()
