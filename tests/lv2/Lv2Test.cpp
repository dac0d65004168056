// The built Tavelo.lv2 as an LV2 host sees it: found by its URI, its ports and parameters as
// its description announces them, audio through it, parameters set and read over its atom
// ports, and its state saved and restored.

#include "BundleUnderTest.h"
#include "ExpectedFigures.h"
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

using namespace tavelo::lv2test;
using tavelo::expected::fullTap;
using tavelo::expected::TapSamples;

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

/** An impulse of 1 on both channels at `at`, silence elsewhere. */
Stereo impulse (size_t length, size_t at)
{
    Stereo input{std::vector<float> (length), std::vector<float> (length)};
    input[0][at] = input[1][at] = 1.0f;
    return input;
}

// Silence before the impulse lets both gain ramps settle; it also puts the impulse inside a block.
constexpr int settle = 4196;

/** Checks that the output after an impulse at `settle` holds the direct signal (unless wet)
    and an echo of level `echo` at each of the six taps, and nothing else. */
void expectImpulseResponse (const Stereo& output, const TapSamples& taps, float echo, bool wet)
{
    const auto length = output[0].size() - static_cast<size_t> (settle);
    const tavelo::expected::ImpulseResponse response (taps, length, echo, wet ? 0.0f : 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& expected = ch == 0 ? response.left : response.right;
        int mismatches = 0;
        for (size_t i = 0; i < output[ch].size(); ++i)
        {
            const int sinceImpulse = static_cast<int> (i) - settle;
            const float want = sinceImpulse < 0 ? 0.0f : expected[static_cast<size_t> (sinceImpulse)];
            if (output[ch][i] != want && ++mismatches <= 5)
                ADD_FAILURE() << "channel " << ch << ", " << sinceImpulse
                              << " samples after the impulse: " << output[ch][i] << " instead of " << want;
        }
        EXPECT_EQ (mismatches, 0) << "channel " << ch;
    }
}

} // namespace

TEST (Lv2, FoundByItsUriAmongOthers)
{
    // The folder may hold other plug-ins (an installed bundle sits among whatever else the
    // machine has): Tavelo is the one plug-in with its URI, and the one its bundle holds.
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr) << "no plug-in with the URI " << pluginUri;
    const auto bundleUnderTest = std::filesystem::canonical (tavelo::test::lv2BundleUnderTest());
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

    const auto bundle = std::filesystem::canonical (tavelo::test::lv2BundleUnderTest());
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (host.plugin)), nullptr);
    EXPECT_EQ (std::filesystem::canonical (bundlePath), bundle);
    lilv_free (bundlePath);
    char* library = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (host.plugin)), nullptr);
    EXPECT_EQ (std::filesystem::canonical (library), bundle / "libTavelo.so");
    lilv_free (library);

    // What a host must offer, and what it may ask for.
    EXPECT_EQ (uris (lilv_plugin_get_required_features (host.plugin)),
               (std::set<std::string>{LV2_URID__map, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength}));
    EXPECT_EQ (uris (lilv_plugin_get_extension_data (host.plugin)), (std::set<std::string>{LV2_STATE__interface}));
    EXPECT_EQ (uris (lilv_plugin_get_optional_features (host.plugin)).count (LV2_CORE__hardRTCapable), 1u);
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
        const char* designation;
        float minimum, maximum, defaultValue; // control inputs only
    };
    const std::string pg = LV2_PORT_GROUPS_PREFIX;
    const Expected expected[] = {
        {"audio_in_1", true, audio, LV2_PORT_GROUPS__left, 0, 0, 0},
        {"audio_in_2", true, audio, LV2_PORT_GROUPS__right, 0, 0, 0},
        {"audio_out_1", false, audio, LV2_PORT_GROUPS__left, 0, 0, 0},
        {"audio_out_2", false, audio, LV2_PORT_GROUPS__right, 0, 0, 0},
        {"in", true, atom, LV2_CORE__control, 0, 0, 0},
        {"out", false, atom, LV2_CORE__control, 0, 0, 0},
        {"latency", false, control, LV2_CORE__latency, 0, 0, 0},
        {"freeWheeling", true, control, LV2_CORE__freeWheeling, 0, 1, 0},
        {"enabled", true, control, LV2_CORE__enabled, 0, 1, 1},
    };

    ASSERT_EQ (lilv_plugin_get_num_ports (host.plugin), std::size (expected));
    LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
    LilvNode* outputClass = host.uri (LV2_CORE__OutputPort);
    LilvNode* kinds[] = {host.uri (LV2_CORE__AudioPort), host.uri (LV2_ATOM__AtomPort),
                         host.uri (LV2_CORE__ControlPort)};
    LilvNode* designationKey = host.uri (LV2_CORE__designation);
    LilvNode* toggled = host.uri (LV2_CORE__toggled);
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
        ASSERT_NE (designation, nullptr);
        EXPECT_STREQ (lilv_node_as_uri (designation), e.designation);
        lilv_node_free (designation);

        if (e.kind == atom)
            EXPECT_TRUE (lilv_port_supports_event (host.plugin, port, patchMessage));

        if (e.kind == control && e.input)
        {
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range (host.plugin, port, &def, &min, &max);
            EXPECT_EQ (numberOf (min), e.minimum);
            EXPECT_EQ (numberOf (max), e.maximum);
            EXPECT_EQ (numberOf (def), e.defaultValue);
            EXPECT_TRUE (lilv_port_has_property (host.plugin, port, toggled));
            lilv_node_free (def);
            lilv_node_free (min);
            lilv_node_free (max);
        }
    }

    for (auto* node :
         {inputClass, outputClass, kinds[0], kinds[1], kinds[2], designationKey, toggled, supports, patchMessage})
        lilv_node_free (node);

    // The latency port reports no latency once the plug-in has run.
    Instance instance (48000, 64);
    ASSERT_TRUE (instance.valid());
    std::vector<float> outLeft (64), outRight (64);
    instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 64);
    EXPECT_EQ (instance.latency, 0.0f);
}

TEST (Lv2, ParametersArePatchPropertiesWithRangesAndDefaults)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const std::string prefix = std::string (pluginUri) + ":";

    struct Expected
    {
        const char* id;
        const char* label;
        float minimum, maximum, defaultValue;
        bool toggle;
    };
    const Expected expected[] = {
        {"iris", "IRIS", 0, 100, 0, false},
        {"wet", "WET", 0, 1, 0, true},
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id);
        const auto parameter = prefix + e.id;
        EXPECT_TRUE (holds (pluginUri, LV2_PATCH__writable, parameter));
        EXPECT_TRUE (holds (pluginUri, LV2_PATCH__readable, parameter));
        EXPECT_TRUE (holds (parameter, rdf + "type", LV2_CORE_PREFIX "Parameter"));
        EXPECT_EQ (objectOf (parameter, rdfs + "label"), e.label);
        EXPECT_EQ (objectOf (parameter, rdfs + "range"), LV2_ATOM__Float);
        EXPECT_EQ (std::stof (objectOf (parameter, LV2_CORE__minimum)), e.minimum);
        EXPECT_EQ (std::stof (objectOf (parameter, LV2_CORE__maximum)), e.maximum);
        EXPECT_EQ (std::stof (objectOf (parameter, LV2_CORE__default)), e.defaultValue);
        EXPECT_EQ (holds (parameter, LV2_CORE__portProperty, LV2_CORE__toggled), e.toggle);
    }

    // No parameter beyond the two: the host's bypass is the enable port.
    LilvNode* writable = host.uri (LV2_PATCH__writable);
    LilvNode* subject = host.uri (pluginUri);
    EXPECT_EQ (uris (lilv_world_find_nodes (host.world, subject, writable, nullptr)),
               (std::set<std::string>{prefix + "iris", prefix + "wet"}));
    lilv_node_free (subject);
    lilv_node_free (writable);
}

TEST (Lv2, ImpulseComesBackAtTheExactSamples)
{
    struct Case
    {
        const TapSamples& taps;
        int blockSize;
        float iris, echo;
        bool wet;
    };
    const Case cases[] = {
        {tavelo::expected::at44k, 512, 100, fullTap, true},
        {tavelo::expected::at48k, 512, 100, fullTap, true},
        {tavelo::expected::at44k, 250, 50, 0.25f * fullTap, false},
        {tavelo::expected::at48k, 1, 100, fullTap, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.taps.sampleRate) + " Hz, block " + std::to_string (c.blockSize) + ", iris " +
                      std::to_string (c.iris) + (c.wet ? ", wet" : ""));
        Instance instance (c.taps.sampleRate, c.blockSize);
        ASSERT_TRUE (instance.valid());
        instance.set ("iris", c.iris);
        instance.set ("wet", c.wet ? 1.0f : 0.0f);
        const auto length = static_cast<size_t> (settle + c.taps.taps.back() + 300);
        const auto output = instance.render (impulse (length, settle), c.blockSize);
        expectImpulseResponse (output, c.taps, c.echo, c.wet);
    }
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

TEST (Lv2, StateRestoresIntoANewInstance)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    auto* map = &host.urids.mapFeatureData;
    auto* unmap = &host.urids.unmapFeatureData;
    const auto& taps = tavelo::expected::at44k;
    const double rate = taps.sampleRate;

    std::string saved;
    {
        Instance original (rate, 512);
        ASSERT_TRUE (original.valid());
        original.set ("iris", 50.0f);
        original.set ("wet", 1.0f);
        std::vector<float> outLeft (512), outRight (512);
        original.run (nullptr, nullptr, outLeft.data(), outRight.data(), 512);

        // The state as the plug-in stores it: one string under a key of its own, which saved
        // sessions keep for ever.
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (original.get(), LV2_STATE__interface));
        ASSERT_NE (iface, nullptr);
        struct Stored
        {
            Host* host;
            std::map<std::string, std::pair<std::string, uint32_t>> values; // key: type, flags
        } stored{&host, {}};
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void*, size_t, uint32_t type,
                               uint32_t flags) -> LV2_State_Status
        {
            auto* s = static_cast<Stored*> (handle);
            s->values[s->host->urids.unmap (key)] = {s->host->urids.unmap (type), flags};
            return LV2_STATE_SUCCESS;
        };
        ASSERT_EQ (iface->save (lilv_instance_get_handle (original.get()), store, &stored, LV2_STATE_IS_POD,
                                original.features()),
                   LV2_STATE_SUCCESS);
        ASSERT_EQ (stored.values.size(), 1u);
        const auto& [key, value] = *stored.values.begin();
        EXPECT_EQ (key, std::string (pluginUri) + ":StateString");
        EXPECT_EQ (value.first, LV2_ATOM__String);
        EXPECT_EQ (value.second, static_cast<uint32_t> (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

        // Saved the way a host saves a session: through lilv, into text.
        LilvState* state = lilv_state_new_from_instance (host.plugin, original.get(), map, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, 0, original.features());
        ASSERT_NE (state, nullptr);
        char* text = lilv_state_to_string (host.world, map, unmap, state, "urn:tavelo:test-state", nullptr);
        saved = text;
        lilv_free (text);
        lilv_state_free (state);
    }

    // Loaded into an instance made afterwards, as when the session is opened again.
    Instance restored (rate, 512);
    ASSERT_TRUE (restored.valid());
    LilvState* state = lilv_state_new_from_string (host.world, map, saved.c_str());
    ASSERT_NE (state, nullptr) << saved;
    lilv_state_restore (state, restored.get(), nullptr, nullptr, 0, restored.features());
    lilv_state_free (state);

    restored.get ("");
    std::vector<float> outLeft (512), outRight (512);
    const auto answer = restored.run (nullptr, nullptr, outLeft.data(), outRight.data(), 512);
    EXPECT_EQ (answer, (std::map<std::string, float>{{"iris", 50.0f}, {"wet", 1.0f}}));

    // And it sounds as saved: echoes at iris 50, no direct signal.
    const auto output = restored.render (impulse (static_cast<size_t> (settle + taps.taps.back() + 300), settle), 512);
    expectImpulseResponse (output, taps, 0.25f * fullTap, true);
}

TEST (Lv2, BlockLongerThanAnnouncedStillComesOutExact)
{
    // The host announced 256 frames at most, then runs 4096 at once with the impulse inside.
    const auto& taps = tavelo::expected::at48k;
    Instance instance (taps.sampleRate, 256);
    ASSERT_TRUE (instance.valid());
    instance.set ("iris", 100.0f);
    instance.set ("wet", 1.0f);

    const auto input = impulse (static_cast<size_t> (settle + taps.taps.back() + 300), settle);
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
