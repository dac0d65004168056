// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <mutex>
#include <string>

namespace tavelo::lv2
{

/** The URID map of an instance whose host passes none (ecasound, lv2apply). Such a host cannot
    talk over the atom ports, so these URIDs never leave the plug-in. Used only while
    instances are made, one map for the process. */
class PrivateUridMap
{
public:
    static LV2_URID_Map feature();

private:
    LV2_URID map (const char* uri);

    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
};

} // namespace tavelo::lv2
