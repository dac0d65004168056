#include "PluginHost.h"

#include <gtest/gtest.h>

TEST (Host, LoadsTheBundle)
{
    juce::String error;
    auto plugin = tavelo::host::loadVst3 (juce::File (TAVELO_VST3_BUNDLE), 48000, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Tavelo");
}
