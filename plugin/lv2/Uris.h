// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/lv2/PortIndex.h"

#include <lv2/urid/urid.h>

#include <array>
#include <string>

namespace tavelo::lv2
{

/** The URIDs the plug-in speaks, mapped once when an instance is made. */
struct Uris
{
    explicit Uris (const LV2_URID_Map& map);

    /** The URI of a parameter's property in patch messages: the plug-in's URI, ':', its id. */
    static std::string parameterUri (std::size_t parameter);

    /** The key the state is saved under, which saved sessions keep for ever. */
    static std::string stateKey();
    /** The key of a program number in presets of earlier builds; read, never written. */
    static std::string programKey();

    /** The parameter whose property this is, or numParameters if none. */
    std::size_t parameterOf (LV2_URID property) const;

    LV2_URID atomBool, atomDouble, atomFloat, atomInt, atomLong, atomObject, atomSequence, atomString, atomUrid;
    LV2_URID patchGet, patchSet, patchProperty, patchSubject, patchValue;
    LV2_URID maxBlockLength;
    LV2_URID plugin, state, program;
    std::array<LV2_URID, numParameters> parameters;
};

} // namespace tavelo::lv2
