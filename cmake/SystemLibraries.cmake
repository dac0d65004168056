# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian's libraries that several parts link, found once at the top so that every folder
# sees the same imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# The LV2 plug-in's C API (the plug-in builds with or without the tests).
pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)
if(TAVELO_BUILD_TESTS)
    pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
    pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
    find_package(Threads REQUIRED)
    find_package(X11 REQUIRED)
endif()
