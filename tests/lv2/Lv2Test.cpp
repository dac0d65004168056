// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.lv2 as an LV2 host sees it: found by its URI, its ports and parameters as
// its description announces them, audio through it with every set of features a host may
// give, and parameters set through their control ports or over the atom ports.

#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/lv2/Impulse.h"
#include "tests/support/lv2/Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

using namespace tavelo::test::lv2;
using tavelo::test::expected::fullTap;
using tavelo::test::expected::TapSamples;

namespace
{

const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

/** The URIs of a plug-in's collection of nodes, as a set of strings. */
std::set<std::string> uris (LilvNodes* nodes)
{
    std::set<std::string> result;
    LILV_FOREACH (nodes, i, nodes)
    result.insert (lilv_node_as_string (lilv_nodes_get (nodes, i)));
    lilv_nodes_free (nodes);
    return result;
}

/** The one object of (subject, predicate) in the loaded descriptions, as text; empty if none. */
std::string objectOf (const std::string& subject, const std::string& predicate)
{
    auto& host = Host::get();
    LilvNode* s = host.uri (subject.c_str());
    LilvNode* p = host.uri (predicate.c_str());
    LilvNode* o = lilv_world_get (host.world, s, p, nullptr);
    std::string text = o != nullptr ? lilv_node_as_string (o) : "";
    lilv_node_free (o);
    lilv_node_free (p);
    lilv_node_free (s);
    return text;
}

/** Whether the triple (subject, predicate, object) is in the loaded descriptions. */
bool holds (const std::string& subject, const std::string& predicate, const std::string& object)
{
    auto& host = Host::get();
    LilvNode* s = host.uri (subject.c_str());
    LilvNode* p = host.uri (predicate.c_str());
    LilvNode* o = host.uri (object.c_str());
    const bool result = lilv_world_ask (host.world, s, p, o);
    lilv_node_free (o);
    lilv_node_free (p);
    lilv_node_free (s);
    return result;
}

float numberOf (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_float (node) : -999.0f;
}

} // namespace

TEST (Lv2, FoundByItsUriAmongOthers)
{
    // The folder may hold other plug-ins (an installed bundle sits among whatever else the
    // machine has): Tavelo is the one plug-in with its URI, and the one its bundle holds.
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr) << "no plug-in with the URI " << pluginUri;
    const auto bundleUnderTest = std::filesystem::canonical (tavelo::test::common::lv2BundleUnderTest());
    const LilvPlugins* all = lilv_world_get_all_plugins (host.world);
    std::vector<std::string> fromTheBundle;
    LILV_FOREACH (plugins, i, all)
    {
        const LilvPlugin* plugin = lilv_plugins_get (all, i);
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
        std::error_code error;
        if (path != nullptr && std::filesystem::equivalent (path, bundleUnderTest, error))
            fromTheBundle.emplace_back (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
        lilv_free (path);
    }
    EXPECT_EQ (fromTheBundle, std::vector<std::string>{pluginUri});
    EXPECT_TRUE (lilv_plugin_verify (host.plugin));

    LilvNode* name = lilv_plugin_get_name (host.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Tavelo");
    lilv_node_free (name);

    // The maker by name; with no web address or e-mail, no links that point nowhere.
    LilvNode* author = lilv_plugin_get_author_name (host.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "Brannick Plugins");
    lilv_node_free (author);
    EXPECT_EQ (lilv_plugin_get_author_email (host.plugin), nullptr);
    EXPECT_EQ (lilv_plugin_get_author_homepage (host.plugin), nullptr);

    const auto bundle = std::filesystem::canonical (tavelo::test::common::lv2BundleUnderTest());
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (host.plugin)), nullptr);
    EXPECT_EQ (std::filesystem::canonical (bundlePath), bundle);
    lilv_free (bundlePath);
    char* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (host.plugin)), nullptr);
    EXPECT_EQ (std::filesystem::canonical (library), bundle / "libTavelo.so");
    lilv_free (library);

    // A host need offer nothing (ecasound and lv2apply offer no features at all); what it may.
    EXPECT_TRUE (uris (lilv_plugin_get_required_features (host.plugin)).empty());
    EXPECT_EQ (uris (lilv_plugin_get_extension_data (host.plugin)), (std::set<std::string>{LV2_STATE__interface}));
    EXPECT_EQ (uris (lilv_plugin_get_optional_features (host.plugin)),
               (std::set<std::string>{LV2_CORE__hardRTCapable, LV2_URID__map, LV2_OPTIONS__options,
                                      LV2_BUF_SIZE__boundedBlockLength}));

    // Filed as a delay, with a licence and a description that says what it does.
    // (lilv names the class only with LV2's own schemas loaded; this world holds the bundle alone)
    EXPECT_TRUE (holds (pluginUri, rdf + "type", LV2_CORE__DelayPlugin));
    EXPECT_EQ (objectOf (pluginUri, "http://usefulinc.com/ns/doap#license"),
               "http://spdx.org/licenses/AGPL-3.0-or-later");
    const auto description = objectOf (pluginUri, "http://usefulinc.com/ns/doap#description");
    EXPECT_NE (description.find ("prime"), std::string::npos) << description;
    EXPECT_NE (description.find ("IRIS"), std::string::npos) << description;

    // No presets: the one program sets nothing, and a nameless preset shows as a blank entry.
    LilvNode* presetClass = host.uri (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (host.plugin, presetClass);
    EXPECT_EQ (lilv_nodes_size (presets), 0u);
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}

TEST (Lv2, PortsAsTheHostSeesThem)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);

    enum Kind
    {
        audio,
        atom,
        control
    };
    struct Expected
    {
        const char* symbol;
        bool input;
        Kind kind;
        const char* designation;              // null: none
        float minimum, maximum, defaultValue; // control inputs only
        bool toggled, integer, optional;
        const char* unit; // null: none
    };
    // The parameters' ports come first among the control ports: ecasound takes its values in
    // that order (-elv2:URI,iris,wet). The atom ports are optional, for hosts without them.
    const Expected expected[] = {
        {"audio_in_1", true, audio, LV2_PORT_GROUPS__left, 0, 0, 0, false, false, false, nullptr},
        {"audio_in_2", true, audio, LV2_PORT_GROUPS__right, 0, 0, 0, false, false, false, nullptr},
        {"audio_out_1", false, audio, LV2_PORT_GROUPS__left, 0, 0, 0, false, false, false, nullptr},
        {"audio_out_2", false, audio, LV2_PORT_GROUPS__right, 0, 0, 0, false, false, false, nullptr},
        {"in", true, atom, LV2_CORE__control, 0, 0, 0, false, false, true, nullptr},
        {"out", false, atom, LV2_CORE__control, 0, 0, 0, false, false, true, nullptr},
        {"iris", true, control, nullptr, 0, 100, 0, false, false, false, LV2_UNITS__pc},
        {"wet", true, control, nullptr, 0, 1, 0, true, true, false, nullptr},
        {"latency", false, control, LV2_CORE__latency, 0, 0, 0, false, true, true, LV2_UNITS__frame},
        {"freeWheeling", true, control, LV2_CORE__freeWheeling, 0, 1, 0, true, false, true, nullptr},
        {"enabled", true, control, LV2_CORE__enabled, 0, 1, 1, true, false, true, nullptr},
    };

    ASSERT_EQ (lilv_plugin_get_num_ports (host.plugin), std::size (expected));
    LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
    LilvNode* outputClass = host.uri (LV2_CORE__OutputPort);
    LilvNode* kinds[] = {host.uri (LV2_CORE__AudioPort), host.uri (LV2_ATOM__AtomPort),
                         host.uri (LV2_CORE__ControlPort)};
    LilvNode* designationKey = host.uri (LV2_CORE__designation);
    LilvNode* toggled = host.uri (LV2_CORE__toggled);
    LilvNode* integer = host.uri (LV2_CORE__integer);
    LilvNode* optional = host.uri (LV2_CORE__connectionOptional);
    LilvNode* unitKey = host.uri (LV2_UNITS__unit);
    LilvNode* supports = host.uri (LV2_ATOM__supports);
    LilvNode* patchMessage = host.uri (LV2_PATCH__Message);

    for (uint32_t index = 0; index < std::size (expected); ++index)
    {
        const auto& e = expected[index];
        SCOPED_TRACE (e.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, index);
        ASSERT_NE (port, nullptr);
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (host.plugin, port)), e.symbol);
        EXPECT_TRUE (lilv_port_is_a (host.plugin, port, e.input ? inputClass : outputClass));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (lilv_port_is_a (host.plugin, port, kinds[k]), k == e.kind) << "kind " << k;

        LilvNode* designation = lilv_port_get (host.plugin, port, designationKey);
        EXPECT_STREQ (designation != nullptr ? lilv_node_as_uri (designation) : nullptr, e.designation);
        lilv_node_free (designation);
        LilvNode* unit = lilv_port_get (host.plugin, port, unitKey);
        EXPECT_STREQ (unit != nullptr ? lilv_node_as_uri (unit) : nullptr, e.unit);
        lilv_node_free (unit);
        EXPECT_EQ (lilv_port_has_property (host.plugin, port, optional), e.optional);
        EXPECT_EQ (lilv_port_has_property (host.plugin, port, integer), e.integer);

        if (e.kind == atom)
            EXPECT_TRUE (lilv_port_supports_event (host.plugin, port, patchMessage));

        if (e.kind == control && e.input)
        {
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (host.plugin, port, &def, &min, &max);
            EXPECT_EQ (numberOf (min), e.minimum);
            EXPECT_EQ (numberOf (max), e.maximum);
            EXPECT_EQ (numberOf (def), e.defaultValue);
            EXPECT_EQ (lilv_port_has_property (host.plugin, port, toggled), e.toggled);
            lilv_node_free (def);
            lilv_node_free (min);
            lilv_node_free (max);
        }
    }

    for (auto* node : {inputClass, outputClass, kinds[0], kinds[1], kinds[2], designationKey, toggled, integer,
                       optional, unitKey, supports, patchMessage})
        lilv_node_free (node);

    // The latency port reports no latency once the plug-in has run.
    Instance instance (48000, 64);
    ASSERT_TRUE (instance.valid());
    std::vector<float> outLeft (64), outRight (64);
    instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 64);
    EXPECT_EQ (instance.latency, 0.0f);
}

TEST (Lv2, ParametersAreControlPortsAlone)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const std::string prefix = std::string (pluginUri) + ":";

    // Named as the editor names them; ranges and defaults are in the ports' table above.
    for (const auto& [symbol, name] : {std::pair{"iris", "IRIS"}, std::pair{"wet", "WET"}})
    {
        SCOPED_TRACE (symbol);
        LilvNode* s = lilv_new_string (host.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (host.plugin, s);
        lilv_node_free (s);
        ASSERT_NE (port, nullptr);
        LilvNode* portName = lilv_port_get_name (host.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (portName), name);
        lilv_node_free (portName);

        // Not a patch property too, which hosts would show as a second control.
        EXPECT_FALSE (holds (prefix + symbol, rdf + "type", LV2_CORE_PREFIX "Parameter"));
    }

    LilvNode* subject = host.uri (pluginUri);
    for (const char* key : {LV2_PATCH__writable, LV2_PATCH__readable})
    {
        LilvNode* predicate = host.uri (key);
        EXPECT_TRUE (uris (lilv_world_find_nodes (host.world, subject, predicate, nullptr)).empty()) << key;
        lilv_node_free (predicate);
    }
    lilv_node_free (subject);
}

TEST (Lv2, ImpulseComesBackAtTheExactSamples)
{
    struct Case
    {
        const TapSamples& taps;
        int blockSize;
        float iris, echo;
        bool wet, throughPorts;
    };
    const Case cases[] = {
        {tavelo::test::expected::at44k, 512, 100, fullTap, true, false},
        {tavelo::test::expected::at48k, 512, 100, fullTap, true, false},
        {tavelo::test::expected::at44k, 250, 50, 0.25f * fullTap, false, false},
        {tavelo::test::expected::at48k, 1, 100, fullTap, false, false},
        {tavelo::test::expected::at48k, 512, 100, fullTap, true, true},
        {tavelo::test::expected::at44k, 1, 50, 0.25f * fullTap, true, true},
        {tavelo::test::expected::at48k, 333, 50, 0.25f * fullTap, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.taps.sampleRate) + " Hz, block " + std::to_string (c.blockSize) + ", iris " +
                      std::to_string (c.iris) + (c.wet ? ", wet" : "") + (c.throughPorts ? ", ports" : ", patch:Set"));
        Instance instance (c.taps.sampleRate, c.blockSize);
        ASSERT_TRUE (instance.valid());
        if (c.throughPorts)
        {
            instance.iris = c.iris;
            instance.wet = c.wet ? 1.0f : 0.0f;
        }
        else
        {
            instance.set ("iris", c.iris);
            instance.set ("wet", c.wet ? 1.0f : 0.0f);
        }
        const auto output = instance.render (impulseWithRoom (c.taps), c.blockSize);
        expectImpulseResponse (output, c.taps, c.echo, c.wet);
    }
}

TEST (Lv2, HostsWithFewerFeaturesHearTheSame)
{
    // lv2bench gives a URID map alone, ecasound and lv2apply nothing: no maximum block length
    // is announced, and a block may be longer than the one prepared for by default.
    struct Case
    {
        Features features;
        int blockSize;
    };
    const Case cases[] = {
        {Features::mapOnly, 512}, {Features::mapOnly, 20000}, {Features::none, 1},
        {Features::none, 1024},   {Features::none, 20000},
    };
    const auto& taps = tavelo::test::expected::at48k;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.features == Features::none ? "no features, block " : "URID map alone, block ") +
                      std::to_string (c.blockSize));
        Instance instance (taps.sampleRate, c.blockSize, c.features);
        ASSERT_TRUE (instance.valid());
        instance.iris = 50;
        instance.wet = 1;
        const auto output = instance.render (impulseWithRoom (taps), c.blockSize);
        expectImpulseResponse (output, taps, 0.25f * fullTap, true);
        EXPECT_EQ (instance.latency, 0.0f);
    }
}

TEST (Lv2, ControlPortTakesEffectWhenTheHostMovesIt)
{
    Instance instance (48000, 256);
    ASSERT_TRUE (instance.valid());
    std::vector<float> outLeft (256), outRight (256);
    const auto readBack = [&]
    {
        instance.get ("");
        return instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 256);
    };

    // Read once a block; an edge, not a level: a patch:Set stays until the port moves again.
    instance.iris = 40;
    instance.wet = 1;
    EXPECT_EQ (readBack(), (std::map<std::string, float>{{"iris", 40.0f}, {"wet", 1.0f}}));
    instance.set ("iris", 70);
    instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 256);
    EXPECT_EQ (readBack(), (std::map<std::string, float>{{"iris", 70.0f}, {"wet", 1.0f}}));
    instance.iris = 20;
    EXPECT_EQ (readBack(), (std::map<std::string, float>{{"iris", 20.0f}, {"wet", 1.0f}}));

    // Out of range and between steps, as for patch:Set.
    instance.iris = 250;
    instance.wet = 0.3f;
    EXPECT_EQ (readBack(), (std::map<std::string, float>{{"iris", 100.0f}, {"wet", 0.0f}}));
}

TEST (Lv2, PatchGetReadsBackWhatPatchSetWrote)
{
    Instance instance (48000, 256);
    ASSERT_TRUE (instance.valid());
    std::vector<float> outLeft (256), outRight (256);
    const auto runBlock = [&] { return instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 256); };

    // A new instance answers with the defaults, one property at a time or all at once.
    instance.get ("iris");
    EXPECT_EQ (runBlock(), (std::map<std::string, float>{{"iris", 0.0f}}));
    instance.get ("");
    EXPECT_EQ (runBlock(), (std::map<std::string, float>{{"iris", 0.0f}, {"wet", 0.0f}}));

    // A Set alone is not echoed back: the host knows what it sent.
    instance.set ("iris", 20.0f);
    EXPECT_TRUE (runBlock().empty());

    struct Case
    {
        const char* parameter;
        float sent, readBack;
    };
    const Case cases[] = {
        {"iris", 37.5f, 37.5f}, {"iris", 100.0f, 100.0f}, {"iris", 150.0f, 100.0f},
        {"iris", -20.0f, 0.0f}, {"iris", 0.1f, 0.1f},     {"wet", 1.0f, 1.0f},
        {"wet", 0.0f, 0.0f},    {"wet", 0.7f, 1.0f},      {"wet", 0.4f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.parameter) + " set to " + std::to_string (c.sent));
        instance.set (c.parameter, c.sent);
        runBlock();
        instance.get (c.parameter);
        const auto answer = runBlock();
        ASSERT_EQ (answer.count (c.parameter), 1u);
        EXPECT_FLOAT_EQ (answer.at (c.parameter), c.readBack);
    }
}

TEST (Lv2, BlockLongerThanAnnouncedStillComesOutExact)
{
    // The host announced 256 frames at most, then runs 4096 at once with the impulse inside.
    const auto& taps = tavelo::test::expected::at48k;
    Instance instance (taps.sampleRate, 256);
    ASSERT_TRUE (instance.valid());
    instance.set ("iris", 100.0f);
    instance.set ("wet", 1.0f);

    const auto input = impulseWithRoom (taps);
    Stereo output{std::vector<float> (input[0].size()), std::vector<float> (input[0].size())};
    size_t start = 0;
    for (const size_t frames : {256, 256, 256, 4096, 256})
    {
        instance.run (input[0].data() + start, input[1].data() + start, output[0].data() + start,
                      output[1].data() + start, static_cast<uint32_t> (frames));
        start += frames;
    }
    const auto rest =
        instance.render ({std::vector<float> (input[0].begin() + static_cast<long> (start), input[0].end()),
                          std::vector<float> (input[1].begin() + static_cast<long> (start), input[1].end())},
                         256);
    std::copy (rest[0].begin(), rest[0].end(), output[0].begin() + static_cast<long> (start));
    std::copy (rest[1].begin(), rest[1].end(), output[1].begin() + static_cast<long> (start));
    expectImpulseResponse (output, taps, fullTap, true);
    EXPECT_EQ (instance.latency, 0.0f);
}

TEST (Lv2, EnablePortBypassesFromTheFirstBlockInEveryHost)
{
    // Off from the first block, whatever the host gives (ecasound and lv2apply give nothing):
    // the input passes through unmodified. Switched on, the echoes come, and off again, none.
    Stereo ramp{std::vector<float> (4096), std::vector<float> (4096)};
    for (size_t i = 0; i < ramp[0].size(); ++i)
        ramp[0][i] = ramp[1][i] = static_cast<float> (i % 100) / 100.0f;
    const auto& taps = tavelo::test::expected::at48k;

    for (const auto features : {Features::all, Features::mapOnly, Features::none})
    {
        SCOPED_TRACE ("features " + std::to_string (static_cast<int> (features)));
        Instance instance (48000, 512, features);
        ASSERT_TRUE (instance.valid());
        instance.iris = 100;
        instance.wet = 1;
        instance.enabled = 0;
        EXPECT_EQ (instance.render (ramp, 512), ramp);

        instance.enabled = 1;
        expectImpulseResponse (instance.render (impulseWithRoom (taps), 512), taps, fullTap, true);
        instance.enabled = 0;
        EXPECT_EQ (instance.render (ramp, 512), ramp);
    }
}

TEST (Lv2, SoundStartsAtTheValuesSetBeforeTheFirstBlock)
{
    // The host's values before the first block, through the ports or patch:Set, and an impulse
    // at the first frame: wet gives no direct sound at all, and the echoes are at their level
    // from the first one (no ramp from the defaults).
    struct Case
    {
        Features features;
        bool throughPorts, wet;
        float iris;
    };
    const Case cases[] = {
        {Features::all, true, true, 60},      {Features::all, false, true, 60},   {Features::none, true, true, 100},
        {Features::mapOnly, true, false, 50}, {Features::all, false, false, 100},
    };
    const auto& taps = tavelo::test::expected::at48k;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("features " + std::to_string (static_cast<int> (c.features)) +
                      (c.throughPorts ? ", ports" : ", patch:Set") + (c.wet ? ", wet" : "") + ", iris " +
                      std::to_string (c.iris));
        Instance instance (taps.sampleRate, 256, c.features);
        ASSERT_TRUE (instance.valid());
        if (c.throughPorts)
        {
            instance.iris = c.iris;
            instance.wet = c.wet ? 1.0f : 0.0f;
        }
        else
        {
            instance.set ("iris", c.iris);
            instance.set ("wet", c.wet ? 1.0f : 0.0f);
        }
        expectImpulseResponseAt (0, instance.render (impulseAtStart (taps), 256), taps, echoAt (c.iris), c.wet, 1e-6f);
    }
}

TEST (Lv2, EnablePortOffPassesTheInputThrough)
{
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    instance.set ("iris", 100.0f);
    instance.set ("wet", 1.0f);
    instance.enabled = 0.0f;

    // A ramp in, so any echo or lost channel shows.
    Stereo input{std::vector<float> (8192), std::vector<float> (8192)};
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = static_cast<float> (i % 1000) / 1000.0f;
        input[1][i] = -input[0][i];
    }
    const auto output = instance.render (input, 512);
    EXPECT_EQ (output[0], input[0]);
    EXPECT_EQ (output[1], input[1]);
}
