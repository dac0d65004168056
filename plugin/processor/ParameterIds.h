// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The names the effect's parameters and its saved state go by. Hosts, project files and
// presets store them, so they never change.
namespace tavelo::processor::parameter_ids
{

constexpr const char* iris = "iris";
constexpr const char* wet = "wet";

/** The plug-in version the parameters first appeared in, as the framework asks for it. */
constexpr int versionHint = 1;

/** The type of the state tree, and so the tag of the XML a saved state holds. */
constexpr const char* stateType = "TaveloState";

} // namespace tavelo::processor::parameter_ids
