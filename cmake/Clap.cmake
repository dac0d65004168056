# SPDX-License-Identifier: AGPL-3.0-or-later
# The CLAP headers: a folder of the user's own holding clap/ (TAVELO_CLAP_DIR, cache variable or
# environment), else the headers Debian's dpf-source package carries, fetched and verified once
# into a cache by scripts/fetch-clap.sh. Target tavelo_clap_headers carries the include path.
set(TAVELO_CLAP_DIR "$ENV{TAVELO_CLAP_DIR}" CACHE PATH "Folder holding the CLAP headers' clap/ (empty: Debian's, fetched)")
if(EXISTS "${TAVELO_CLAP_DIR}/.tavelo-verified")
    # A folder the fetch script made, kept by an earlier configure: not one of the user's own.
    set(TAVELO_CLAP_DIR "" CACHE PATH "Folder holding the CLAP headers' clap/ (empty: Debian's, fetched)" FORCE)
endif()
set(tavelo_clap_headers_dir "${TAVELO_CLAP_DIR}")
if(NOT tavelo_clap_headers_dir)
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-clap.sh"
                    OUTPUT_VARIABLE tavelo_clap_headers_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE fetch_result)
    if(fetch_result)
        message(FATAL_ERROR "Could not fetch the CLAP headers; set TAVELO_CLAP_DIR to a folder holding clap/")
    endif()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/scripts/fetch-clap.sh" "${PROJECT_SOURCE_DIR}/scripts/debian-fetch.sh")
endif()
if(NOT EXISTS "${tavelo_clap_headers_dir}/clap/entry.h")
    message(FATAL_ERROR "${tavelo_clap_headers_dir} holds no clap/entry.h")
endif()
add_library(tavelo_clap_headers INTERFACE)
target_include_directories(tavelo_clap_headers SYSTEM INTERFACE "${tavelo_clap_headers_dir}")
