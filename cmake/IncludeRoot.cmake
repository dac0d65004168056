# SPDX-License-Identifier: AGPL-3.0-or-later
# The one include root of the project's own code other than the engine: the top folder of the
# source tree, so that an include names where the file lives ("render/files/PendingFile.h",
# "plugin/processor/ParameterIds.h"). A target links tavelo_include_root to get it.
add_library(tavelo_include_root INTERFACE)
target_include_directories(tavelo_include_root INTERFACE ${PROJECT_SOURCE_DIR})
