// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/lv2/Uris.h"
#include "plugin/processor/ParameterIds.h"
#include "tavelo/Identity.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>

namespace tavelo::lv2
{

namespace
{

// Turns the URIs the plug-in uses into integer ids once, in the constructor, so that parameterOf()
// can match a property by comparing integers instead of strings. The static builders append a
// suffix to the plug-in's own URI, and the constructor maps their results along with the LV2 ones.
// The ids mean something only to the map they came from.
LV2_URID mapped (const LV2_URID_Map& map, const std::string& uri)
{
    return map.map (map.handle, uri.c_str());
}

} // namespace

Uris::Uris (const LV2_URID_Map& map)
    : atomBool (mapped (map, LV2_ATOM__Bool))
    , atomDouble (mapped (map, LV2_ATOM__Double))
    , atomFloat (mapped (map, LV2_ATOM__Float))
    , atomInt (mapped (map, LV2_ATOM__Int))
    , atomLong (mapped (map, LV2_ATOM__Long))
    , atomObject (mapped (map, LV2_ATOM__Object))
    , atomSequence (mapped (map, LV2_ATOM__Sequence))
    , atomString (mapped (map, LV2_ATOM__String))
    , atomUrid (mapped (map, LV2_ATOM__URID))
    , patchGet (mapped (map, LV2_PATCH__Get))
    , patchSet (mapped (map, LV2_PATCH__Set))
    , patchProperty (mapped (map, LV2_PATCH__property))
    , patchSubject (mapped (map, LV2_PATCH__subject))
    , patchValue (mapped (map, LV2_PATCH__value))
    , maxBlockLength (mapped (map, LV2_BUF_SIZE__maxBlockLength))
    , plugin (mapped (map, identity::lv2Uri))
    , state (mapped (map, stateKey()))
    , program (mapped (map, programKey()))
    , parameters{mapped (map, parameterUri (0)), mapped (map, parameterUri (1))}
{
}

std::string Uris::parameterUri (std::size_t parameter)
{
    // The choice below knows two ids, index 0 for iris and anything else for wet, so a third
    // parameter must stop the build here rather than share wet's URI.
    static_assert (numParameters == 2);
    return std::string (identity::lv2Uri) + ":" +
           (parameter == 0 ? processor::parameter_ids::iris : processor::parameter_ids::wet);
}

std::string Uris::stateKey()
{
    return std::string (identity::lv2Uri) + ":StateString";
}

std::string Uris::programKey()
{
    return std::string (identity::lv2Uri) + ":Program";
}

std::size_t Uris::parameterOf (LV2_URID property) const
{
    for (std::size_t i = 0; i < numParameters; ++i)
        if (parameters[i] == property)
            return i;
    // One past the last index: a caller must compare with numParameters before indexing with the
    // result.
    return numParameters;
}

} // namespace tavelo::lv2
