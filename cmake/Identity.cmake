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
# The CLAP plug-in's id, in users' saved sessions for ever: the LV2 URI's host in reverse order
# and the package's name (com.brannickplugins.tavelo).
string(REGEX REPLACE "^[a-z]+://([^/]+)/.*$" "\\1" tavelo_uri_host "${TAVELO_LV2_URI}")
string(REPLACE "." ";" tavelo_uri_labels "${tavelo_uri_host}")
list(REVERSE tavelo_uri_labels)
list(JOIN tavelo_uri_labels "." tavelo_uri_reversed)
set(TAVELO_CLAP_ID "${tavelo_uri_reversed}.${TAVELO_PACKAGE_NAME}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/Identity.h.in
               ${CMAKE_BINARY_DIR}/generated/tavelo/Identity.h @ONLY)
add_library(tavelo_identity INTERFACE)
target_include_directories(tavelo_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
