// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/lv2/PrivateUridMap.h"

namespace tavelo::lv2
{

// Numbers URIs from 1 in one locked, process-wide table; emplace leaves a known URI's id as it is,
// and 0 stays free, LV2's mark for no URID.
LV2_URID_Map PrivateUridMap::feature()
{
    static PrivateUridMap instance;
    return {&instance, [] (LV2_URID_Map_Handle handle, const char* uri)
            { return static_cast<PrivateUridMap*> (handle)->map (uri); }};
}

LV2_URID PrivateUridMap::map (const char* uri)
{
    const std::scoped_lock guard (lock);
    return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
}

} // namespace tavelo::lv2
