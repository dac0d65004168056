# SPDX-License-Identifier: AGPL-3.0-or-later
# Reproducible binaries: no source, build or JUCE folder path ends up in what is built
# (__FILE__, debug information), so two builds of one commit in different folders give the
# same bytes. scripts/release.sh also fixes __DATE__ and __TIME__ through SOURCE_DATE_EPOCH.
add_compile_options(
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
    "-ffile-prefix-map=${CMAKE_BINARY_DIR}/="
    "-ffile-prefix-map=${TAVELO_JUCE_DIR}/=juce/")
