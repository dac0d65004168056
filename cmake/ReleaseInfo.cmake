# SPDX-License-Identifier: AGPL-3.0-or-later
# What scripts/release.sh packages, written once by the build: the identity, the version, the
# processor and where each artefact lies in this build folder. TAVELO_JUCE_DEBIAN_VERSION is
# the version of Debian's JUCE source package built in, empty for a JUCE tree of the user's.
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/release-info.sh" CONTENT
"TAVELO_VERSION=${PROJECT_VERSION}
TAVELO_PRODUCT_NAME='${TAVELO_PRODUCT_NAME}'
TAVELO_COMPANY_NAME='${TAVELO_COMPANY_NAME}'
TAVELO_PACKAGE_NAME='${TAVELO_PACKAGE_NAME}'
TAVELO_CONTACT='${TAVELO_CONTACT}'
TAVELO_HOMEPAGE='${TAVELO_HOMEPAGE}'
TAVELO_LV2_URI='${TAVELO_LV2_URI}'
TAVELO_JUCE_DEBIAN_VERSION='${tavelo_juce_debian_version}'
TAVELO_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
TAVELO_VST3='${tavelo_vst3_bundle}'
TAVELO_LV2='${tavelo_lv2_bundle}'
TAVELO_CLAP='${tavelo_clap_bundle}'
TAVELO_STANDALONE='${tavelo_standalone_program}'
TAVELO_RENDER='$<TARGET_FILE:tavelo-render>'
TAVELO_DESKTOP_ENTRY='${tavelo_desktop_entry}'
TAVELO_ICON='${tavelo_icon}'
")
