# What scripts/release.sh packages, written once by the build: the identity, the version, the
# processor and where each artefact lies in this build folder.
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/release-info.sh" CONTENT
"TAVELO_VERSION=${PROJECT_VERSION}
TAVELO_PRODUCT_NAME='${TAVELO_PRODUCT_NAME}'
TAVELO_COMPANY_NAME='${TAVELO_COMPANY_NAME}'
TAVELO_LV2_URI='${TAVELO_LV2_URI}'
TAVELO_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
TAVELO_VST3='${tavelo_vst3_bundle}'
TAVELO_LV2='${tavelo_lv2_bundle}'
TAVELO_STANDALONE='${tavelo_standalone_program}'
TAVELO_RENDER='$<TARGET_FILE:tavelo-render>'
")
