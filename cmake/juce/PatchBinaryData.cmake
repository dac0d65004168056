# SPDX-License-Identifier: AGPL-3.0-or-later
# Run after JUCE's juceaide writes the BinaryData table (cmake -D DIR=... -P this file).
# Its getNamedResourceOriginalFilename passes the name straight to strcmp, so a null name
# crashes; the table's lookup must answer a null name with a null pointer instead.
file(GLOB sources "${DIR}/BinaryData*.cpp")
set(signature "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n{\n")
set(guard "    if (resourceNameUTF8 == nullptr)\n        return nullptr;\n\n")
set(found FALSE)
foreach(source IN LISTS sources)
    file(READ "${source}" text)
    string(FIND "${text}" "${signature}" at)
    if(at GREATER_EQUAL 0)
        set(found TRUE)
        string(FIND "${text}" "${signature}${guard}" patched)
        if(patched LESS 0)
            string(REPLACE "${signature}" "${signature}${guard}" text "${text}")
            file(WRITE "${source}" "${text}")
        endif()
    endif()
endforeach()
if(NOT found)
    message(FATAL_ERROR "getNamedResourceOriginalFilename not found in ${DIR}: JUCE's BinaryData layout changed")
endif()
