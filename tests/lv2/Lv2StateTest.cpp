// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.lv2's state as lilv hosts keep it: saved into text and restored into a new
// instance; read back at once after a restore, through the control ports the host restored and
// through patch:Get; and states saved by 0.1.4, before the parameters had ports and with them
// (on JUCE's LV2 client), restored, the latter saved again byte for byte.

#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/common/TextFile.h"
#include "tests/support/lv2/Impulse.h"
#include "tests/support/lv2/Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace tavelo::test::lv2;
using tavelo::test::expected::fullTap;

namespace
{

/** The host's field for a control input port of an instance, or null for another symbol. */
float* portField (Instance& instance, const std::string& symbol)
{
    if (symbol == "iris")
        return &instance.iris;
    if (symbol == "wet")
        return &instance.wet;
    if (symbol == "enabled")
        return &instance.enabled;
    if (symbol == "freeWheeling")
        return &instance.freeWheeling;
    return nullptr;
}

/** A lilv host's port access: lilv reads the control inputs when it saves a state, and writes
    the saved values back when it restores one (a host may also pass no writer: Ardour does). */
struct PortAccess
{
    Instance& instance;
    std::set<std::string> restored;

    static const void* get (const char* symbol, void* data, uint32_t* size, uint32_t* type)
    {
        float* field = portField (static_cast<PortAccess*> (data)->instance, symbol);
        *size = field != nullptr ? sizeof (float) : 0;
        *type = field != nullptr ? Host::get().urids.map (LV2_ATOM__Float) : 0;
        return field;
    }

    static void set (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
    {
        auto* self = static_cast<PortAccess*> (data);
        float* field = portField (self->instance, symbol);
        if (field == nullptr || size != sizeof (float) || type != Host::get().urids.map (LV2_ATOM__Float))
            return;
        *field = *static_cast<const float*> (value);
        self->restored.insert (symbol);
    }
};

/** The instance's state as a lilv host saves it, with the host's port values. */
LilvState* saveState (Instance& instance)
{
    auto& host = Host::get();
    PortAccess ports{instance, {}};
    return lilv_state_new_from_instance (host.plugin, instance.get(), &host.urids.mapFeatureData, nullptr, nullptr,
                                         nullptr, nullptr, PortAccess::get, &ports, 0, instance.features());
}

using Values = std::map<std::string, float>;

/** The same parameters with the same values, as near as a float: a value passes through the
    parameter's normalised form (30 comes back as 30.000002). */
::testing::AssertionResult sameValues (const Values& actual, const Values& expected)
{
    bool same = actual.size() == expected.size();
    for (const auto& [name, value] : expected)
        same = same && actual.count (name) == 1 &&
               ::testing::internal::FloatingPoint<float> (actual.at (name))
                   .AlmostEquals (::testing::internal::FloatingPoint<float> (value));
    if (same)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "read";
    for (const auto& [name, value] : actual)
        failure << " " << name << "=" << value;
    return failure;
}

/** Runs one silent block; returns the values the plug-in announced in it. */
Values runBlock (Instance& instance)
{
    std::vector<float> outLeft (512), outRight (512);
    return instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 512);
}

/** The values the plug-in answers a patch:Get of all its parameters with. */
Values readBack (Instance& instance)
{
    instance.get ("");
    return runBlock (instance);
}

} // namespace

TEST (Lv2, StateRestoresIntoANewInstance)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    auto* map = &host.urids.mapFeatureData;
    auto* unmap = &host.urids.unmapFeatureData;
    const auto& taps = tavelo::test::expected::at44k;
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
    const auto output = restored.render (impulseWithRoom (taps), 512);
    expectImpulseResponse (output, taps, 0.25f * fullTap, true);
}

TEST (Lv2, RestoredValuesReadBackAtOnce)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const auto& taps = tavelo::test::expected::at48k;

    for (const bool hostRestoresPorts : {true, false})
    {
        SCOPED_TRACE (hostRestoresPorts ? "the host restores its ports too" : "the host restores the state alone");
        Instance instance (taps.sampleRate, 512);
        ASSERT_TRUE (instance.valid());

        // The host sets both parameters and saves at once, before any block has run.
        instance.iris = 30;
        instance.wet = 1;
        LilvState* state = saveState (instance);
        ASSERT_NE (state, nullptr);

        // Then other values, heard for a block, and the restore.
        instance.iris = 80;
        instance.wet = 0;
        runBlock (instance);
        PortAccess ports{instance, {}};
        lilv_state_restore (state, instance.get(), hostRestoresPorts ? PortAccess::set : nullptr, &ports, 0,
                            instance.features());
        lilv_state_free (state);

        // A host that restores its ports reads the values there at once: they are in the state.
        if (hostRestoresPorts)
        {
            EXPECT_EQ (ports.restored, (std::set<std::string>{"iris", "wet", "enabled", "freeWheeling"}));
            EXPECT_EQ (instance.iris, 30.0f);
            EXPECT_EQ (instance.wet, 1.0f);
        }

        // The first block after the restore announces the restored values, unasked; patch:Get
        // reads them; and they are what is heard.
        EXPECT_TRUE (sameValues (runBlock (instance), (Values{{"iris", 30.0f}, {"wet", 1.0f}})));
        EXPECT_TRUE (sameValues (readBack (instance), (Values{{"iris", 30.0f}, {"wet", 1.0f}})));
        expectImpulseResponse (instance.render (impulseWithRoom (taps), 512), taps, echoAt (30), true, 1e-6f);
    }
}

TEST (Lv2, SessionSavedBeforeThePortsExistedKeepsItsValues)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const auto& taps = tavelo::test::expected::at44k;
    const auto saved = tavelo::test::common::readTextFile (TAVELO_LV2_FIXTURES "/saved-before-ports.ttl");
    ASSERT_FALSE (saved.empty());

    // Both hold iris 60, wet on. Ardour keeps the state in a folder of the session and the
    // ports' values in the session file (processor.xml there: no iris or wet, which 0.1.4
    // lacked), and restores the state without port values.
    struct Case
    {
        const char* what;
        bool fromArdour, hostRestoresPorts;
    };
    const Case cases[] = {
        {"saved through lilv, the host restores its ports too", false, true},
        {"saved through lilv, the host restores the state alone", false, false},
        {"Ardour 7.3's session", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool hostRestoresPorts = c.hostRestoresPorts;
        LilvState* state = c.fromArdour
                               ? lilv_state_new_from_file (host.world, &host.urids.mapFeatureData, nullptr,
                                                           TAVELO_LV2_FIXTURES "/ardour-7.3-session/state.ttl")
                               : lilv_state_new_from_string (host.world, &host.urids.mapFeatureData, saved.c_str());
        ASSERT_NE (state, nullptr);

        // The session holds no value for the new ports: the host leaves them at their defaults.
        Instance instance (taps.sampleRate, 512);
        ASSERT_TRUE (instance.valid());
        PortAccess ports{instance, {}};
        lilv_state_restore (state, instance.get(), hostRestoresPorts ? PortAccess::set : nullptr, &ports, 0,
                            instance.features());
        lilv_state_free (state);
        EXPECT_EQ (instance.iris, 0.0f);
        EXPECT_EQ (instance.wet, 0.0f);

        EXPECT_TRUE (sameValues (readBack (instance), (Values{{"iris", 60.0f}, {"wet", 1.0f}})));
        expectImpulseResponse (instance.render (impulseWithRoom (taps), 512), taps, echoAt (60), true, 1e-6f);

        // Saved again, the values are in the state and in the ports' values.
        instance.iris = 60;
        instance.wet = 1;
        LilvState* again = saveState (instance);
        Instance reopened (taps.sampleRate, 512);
        PortAccess reopenedPorts{reopened, {}};
        lilv_state_restore (again, reopened.get(), PortAccess::set, &reopenedPorts, 0, reopened.features());
        lilv_state_free (again);
        EXPECT_EQ (reopened.iris, 60.0f);
        EXPECT_TRUE (sameValues (readBack (reopened), (Values{{"iris", 60.0f}, {"wet", 1.0f}})));

        // Moving a port afterwards takes effect.
        instance.iris = 20;
        EXPECT_TRUE (sameValues (readBack (instance), (Values{{"iris", 20.0f}, {"wet", 1.0f}})));
    }
}

TEST (Lv2, ValueSetInsideThePlugInSurvivesASaveWhereThePortHoldsAnother)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);

    // The host's port says 30; the editor (or a patch:Set) then makes it 70, which the port
    // never hears of. The session holds port 30 and state 70: reopened, it plays 70.
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    instance.iris = 30;
    runBlock (instance);
    instance.set ("iris", 70);
    runBlock (instance);
    LilvState* state = saveState (instance);
    ASSERT_NE (state, nullptr);

    Instance reopened (48000, 512);
    ASSERT_TRUE (reopened.valid());
    PortAccess ports{reopened, {}};
    lilv_state_restore (state, reopened.get(), PortAccess::set, &ports, 0, reopened.features());
    lilv_state_free (state);
    EXPECT_EQ (reopened.iris, 30.0f);
    EXPECT_TRUE (sameValues (readBack (reopened), (Values{{"iris", 70.0f}, {"wet", 0.0f}})));

    // Until the host moves the port.
    reopened.iris = 45;
    EXPECT_TRUE (sameValues (readBack (reopened), (Values{{"iris", 45.0f}, {"wet", 0.0f}})));
}

TEST (Lv2, SessionSavedWithThePortsOnJucesClientKeepsItsValuesAndItsBytes)
{
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const auto& taps = tavelo::test::expected::at48k;
    const auto saved = tavelo::test::common::readTextFile (TAVELO_LV2_FIXTURES "/saved-with-ports.ttl");
    ASSERT_FALSE (saved.empty());
    // The saved block: the text between the quotes after its key.
    const auto stateString = [] (const std::string& text)
    {
        const auto key = text.find (":StateString>");
        const auto open = text.find ('"', key);
        return key == std::string::npos ? std::string() : text.substr (open + 1, text.find ('"', open + 1) - open - 1);
    };
    ASSERT_FALSE (stateString (saved).empty());

    // Restored with its ports (iris 35, wet on), as a host reopens the session.
    LilvState* state = lilv_state_new_from_string (host.world, &host.urids.mapFeatureData, saved.c_str());
    ASSERT_NE (state, nullptr);
    Instance instance (taps.sampleRate, 512);
    ASSERT_TRUE (instance.valid());
    PortAccess ports{instance, {}};
    lilv_state_restore (state, instance.get(), PortAccess::set, &ports, 0, instance.features());
    lilv_state_free (state);
    EXPECT_EQ (instance.iris, 35.0f);
    EXPECT_EQ (instance.wet, 1.0f);
    EXPECT_TRUE (sameValues (readBack (instance), (Values{{"iris", 35.0f}, {"wet", 1.0f}})));
    expectImpulseResponse (instance.render (impulseWithRoom (taps), 512), taps, echoAt (35), true, 1e-6f);

    // Saved again, the state holds the very bytes the earlier build saved for these values.
    LilvState* again = saveState (instance);
    ASSERT_NE (again, nullptr);
    char* text = lilv_state_to_string (host.world, &host.urids.mapFeatureData, &host.urids.unmapFeatureData, again,
                                       "urn:tavelo:saved-again", nullptr);
    lilv_state_free (again);
    EXPECT_EQ (stateString (text), stateString (saved));
    lilv_free (text);
}
