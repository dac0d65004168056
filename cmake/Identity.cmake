# SPDX-License-Identifier: AGPL-3.0-or-later
# The product's identity, written once. Hosts, saved sessions and package managers store
# these, so none of them ever changes. The plug-in settings take them from here; C++ code
# gets them through the generated header "tavelo/Identity.h" (link tavelo_identity), and the
# scripts through the build folder's release-info.sh.
set(TAVELO_PRODUCT_NAME "Tavelo")
set(TAVELO_COMPANY_NAME "Brannick Plugins")
set(TAVELO_MANUFACTURER_CODE "Brnk")
set(TAVELO_PLUGIN_CODE "Tvlo")
set(TAVELO_BUNDLE_ID "com.brannickplugins.tavelo")
# The Debian package's name, which is also the programs', the icon's and the desktop entry's.
set(TAVELO_PACKAGE_NAME "tavelo")
# Where packages are answered for, and the project's page, which says where the source is.
set(TAVELO_CONTACT "packages@brannickplugins.com")
set(TAVELO_HOMEPAGE "https://brannickplugins.com/tavelo")
# The LV2 plug-in's URI names it in users' saved sessions for ever: chosen once, under the
# domain of the bundle id, and never to change. It is an identifier, not a web page.
set(TAVELO_LV2_URI "https://brannickplugins.com/plugins/tavelo")
# What hosts show about the plug-in: one line, and the licence as an SPDX URI (LICENSE).
set(TAVELO_DESCRIPTION "Stereo delay of six echoes at prime-number times from 29 to 107 ms, left and right in turn: IRIS sets their level, WET takes the direct sound away")
set(TAVELO_LICENSE_URI "http://spdx.org/licenses/AGPL-3.0-or-later")

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/Identity.h.in
               ${CMAKE_BINARY_DIR}/generated/tavelo/Identity.h @ONLY)
add_library(tavelo_identity INTERFACE)
target_include_directories(tavelo_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
