# SPDX-License-Identifier: AGPL-3.0-or-later
# What the build does about JUCE 8.0.6 in particular, in one place:
#  - patches/: fixes to JUCE's VST3 client, to the Linux message loop the plug-ins run on and
#    its timer thread (asleep while no timer is due), to its X11 window (frames only while
#    needed, at 60 Hz where the display gives no rate, from the message loop's own timer
#    descriptor; no clearing under an opaque window; an embedded editor in the foreground when
#    its host's window is), to its parameter
#    tree (no timer writing values into the tree) and to its LV2 hosting (which the tests use),
#    applied by scripts/fetch-juce.sh to the fetched tree, each with a header saying what it
#    mends and which test fails without it;
#  - PatchBinaryData.cmake: a guard added to the BinaryData lookup that juceaide writes;
#  - Debian's tree lacks JUCE's bundled png, jpeg and zlib code, so the system's are linked;
#  - plugin/processor/StateGuard.cpp models 8.0.6's XML reader, value trees and number reader.
# Included before JUCE's tree is added; checks TAVELO_JUCE_DIR and says at configure time which
# of these no longer apply to it.

set(tavelo_juce_mended_version 8.0.6)

file(STRINGS "${TAVELO_JUCE_DIR}/CMakeLists.txt" juce_project_line REGEX "^project\\(JUCE VERSION ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" tavelo_juce_version "${juce_project_line}")
if(NOT tavelo_juce_version)
    message(FATAL_ERROR "${TAVELO_JUCE_DIR} does not look like a JUCE tree (no version in its CMakeLists.txt)")
endif()

# Each client fix is either in the tree (it reverses cleanly) or not. Without the VST3 ones,
# JUCE 8.0.6 crashes hosts on a damaged project or an oversized block: refuse to build
# plug-ins like that. Another JUCE may
# have mended it differently: say so, and go on.
find_program(TAVELO_PATCH_PROGRAM patch REQUIRED)
file(GLOB tavelo_juce_patches "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
foreach(juce_patch IN LISTS tavelo_juce_patches)
    execute_process(COMMAND "${TAVELO_PATCH_PROGRAM}" -d "${TAVELO_JUCE_DIR}" -p1 -R --dry-run --force --quiet
                    INPUT_FILE "${juce_patch}" RESULT_VARIABLE not_applied OUTPUT_QUIET ERROR_QUIET)
    get_filename_component(patch_name "${juce_patch}" NAME)
    if(not_applied)
        if(tavelo_juce_version VERSION_LESS_EQUAL tavelo_juce_mended_version)
            message(FATAL_ERROR "JUCE ${tavelo_juce_version} in ${TAVELO_JUCE_DIR} lacks the fix "
                                "cmake/juce/patches/${patch_name}; apply it (patch -p1) or unset TAVELO_JUCE_DIR")
        endif()
        message(WARNING "JUCE ${tavelo_juce_version}: cmake/juce/patches/${patch_name} does not apply; "
                        "check that this JUCE's plug-in client handles that case itself")
    endif()
endforeach()

if(NOT tavelo_juce_version VERSION_EQUAL tavelo_juce_mended_version)
    message(WARNING "JUCE ${tavelo_juce_version}, not ${tavelo_juce_mended_version}: the BinaryData lookup guard "
                    "(cmake/juce/PatchBinaryData.cmake) stops the build if the generated code changed, and the "
                    "saved-state checks in plugin/processor/StateGuard.cpp were fitted to ${tavelo_juce_mended_version}'s "
                    "XML reader; run the state tests and the state fuzzer against this JUCE")
endif()

# Debian's JUCE has no bundled png/jpeg/zlib code: the juceaide helper, built by a nested
# CMake run that only inherits the environment, needs the switches and system libraries too.
set(tavelo_juce_system_codecs JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0 JUCE_INCLUDE_ZLIB_CODE=0)
set(ENV{CXXFLAGS} "$ENV{CXXFLAGS} -DJUCE_INCLUDE_PNGLIB_CODE=0 -DJUCE_INCLUDE_JPEGLIB_CODE=0 -DJUCE_INCLUDE_ZLIB_CODE=0")
set(ENV{LDFLAGS} "$ENV{LDFLAGS} -Wl,--no-as-needed -lpng -ljpeg -lz")

# juceaide writes a BinaryData lookup that crashes on a null name; guard it after every write.
# The generated sources sit in JUCE's own output folder for the binary data target.
function(tavelo_mend_binary_data target)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    add_custom_command(OUTPUT "${dir}/BinaryData1.cpp" APPEND
        COMMAND ${CMAKE_COMMAND} -D "DIR=${dir}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PatchBinaryData.cmake"
        DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PatchBinaryData.cmake")
endfunction()
