// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdlib>

/** The bundles that host tests load: the ones this build made, unless the environment names
    others, such as the bundles a package installed (TAVELO_VST3_BUNDLE, TAVELO_LV2_BUNDLE, TAVELO_CLAP_BUNDLE). */
namespace tavelo::test::common
{

inline const char* bundleUnderTest (const char* variable, const char* built)
{
    const char* named = std::getenv (variable);
    return named != nullptr && *named != '\0' ? named : built;
}

#ifdef TAVELO_VST3_BUNDLE
inline const char* vst3BundleUnderTest()
{
    return bundleUnderTest ("TAVELO_VST3_BUNDLE", TAVELO_VST3_BUNDLE);
}
#endif

#ifdef TAVELO_LV2_BUNDLE
inline const char* lv2BundleUnderTest()
{
    return bundleUnderTest ("TAVELO_LV2_BUNDLE", TAVELO_LV2_BUNDLE);
}
#endif

#ifdef TAVELO_CLAP_BUNDLE
inline const char* clapBundleUnderTest()
{
    return bundleUnderTest ("TAVELO_CLAP_BUNDLE", TAVELO_CLAP_BUNDLE);
}
#endif

} // namespace tavelo::test::common
