// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/vst3/Vst3Module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace tavelo::test::vst3;

namespace
{

// Opens the VST3 module directly through the SDK's interfaces, without JUCE's hosting, and pins
// what it publishes: entry points, factory, classes, buses, parameters, units and saved state. The
// fixture loads the module with a host context before each of its tests, while the first test
// loads one without. The tests that need a running plug-in build a PluginInstance from the
// fixture's factory and host. Class order is part of what is checked, as later tests fetch the
// controller at index 1 and the compatibility class at index 2. This path is read once, before any
// test runs.
const std::string bundle = tavelo::test::common::vst3BundleUnderTest();

/** The module loaded with a host context, as a DAW loads it. */
class ModuleTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a module that did not load is
    // reported once with its own error.
    void SetUp() override { ASSERT_NE (module.factory(), nullptr) << module.error; }

    // Dereferences without a check, which holds because SetUp has already ruled out null.
    IPluginFactory& factory() { return *module.factory(); }

    // Must stay above module: members are built in order and destroyed in reverse, so the host
    // exists before the module gets its pointer and outlives it.
    HostApplication host;
    Module module{bundle, static_cast<Vst::IHostApplication*> (&host)};
};

// Writes the 16 bytes of a class ID as 32 capital hex digits in stored order, high half first: the
// byte 0xA3 becomes "A3". This is the form in which moduleinfo.json is searched.
std::string hex (const TUID id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are plain chars, which may be signed; without the cast 0xA3 could shift to a
    // negative index into digits.
    for (int i = 0; i < 16; ++i)
        out += {digits[(unsigned char)id[i] >> 4], digits[(unsigned char)id[i] & 15]};
    return out;
}

// Gives the whole file as a string. A file that cannot be opened gives an empty one and no error,
// so callers see missing and empty alike.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

// Asks for the three functions by the names a VST3 host on Linux looks up in the shared object.
TEST (Module, LoadsThroughTheLinuxEntryPoints)
{
    Module module (bundle);
    ASSERT_NE (module.factory(), nullptr) << module.error;
    EXPECT_NE (module.symbol ("ModuleEntry"), nullptr);
    EXPECT_NE (module.symbol ("ModuleExit"), nullptr);
    EXPECT_NE (module.symbol ("GetPluginFactory"), nullptr);
    // Fails for a missing module info file as well as for an empty one.
    EXPECT_FALSE (readFile (bundle + "/Contents/Resources/moduleinfo.json").empty());
}

TEST_F (ModuleTest, FactoryInfo)
{
    PFactoryInfo info{};
    // Fatal, as the fields mean nothing when the call fails.
    ASSERT_EQ (factory().getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Brannick Plugins");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

// Reads each class through all three generations of the factory interface and requires the same
// answers, so a host sees the same plug-in whichever one it uses.
TEST_F (ModuleTest, ThreeClassesWithTheirStrings)
{
    struct Expected
    {
        const char* category;
        const char* subCategories;
    };
    const Expected expected[] = {
        {"Audio Module Class", "Fx|Delay"},
        {"Component Controller Class", "Fx|Delay"},
        {"Plugin Compatibility Class", ""},
    };

    // The newer interfaces are optional in VST3, so they are asked for at run time and come back
    // null when the factory lacks them.
    auto factory2 = queryInterface<IPluginFactory2> (&factory());
    auto factory3 = queryInterface<IPluginFactory3> (&factory());
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);
    // The loop and the comparisons of ids below rely on exactly three entries.
    ASSERT_EQ (factory().countClasses(), 3);

    // Hosts that scan without loading read the same classes from the bundle's module info.
    const auto moduleInfo = readFile (bundle + "/Contents/Resources/moduleinfo.json");

    // Collects the class IDs as text, for the search in the module info and the check that no two
    // are alike.
    std::vector<std::string> ids;
    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("class " + std::to_string (i));
        PClassInfo info{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        ASSERT_EQ (factory().getClassInfo (i, &info), kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);

        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_EQ (info.cardinality, 0x7fffffff);
        EXPECT_STREQ (info.name, "Tavelo");

        // A class ID is raw bytes that may include zeros, so the comparison goes by length and not
        // as a string.
        EXPECT_EQ (std::memcmp (info2.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_STREQ (info2.category, expected[i].category);
        EXPECT_EQ (info2.cardinality, 0x7fffffff);
        EXPECT_STREQ (info2.name, "Tavelo");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected[i].subCategories);
        EXPECT_STREQ (info2.vendor, "Brannick Plugins");
        EXPECT_STREQ (info2.version, "0.1.4");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");

        EXPECT_EQ (std::memcmp (infoW.cid, info.cid, sizeof (TUID)), 0);
        EXPECT_STREQ (infoW.category, expected[i].category);
        EXPECT_EQ (infoW.cardinality, 0x7fffffff);
        // The Unicode variant holds name, vendor and versions in 16-bit characters, which need
        // converting; its categories stay 8-bit and compare directly.
        EXPECT_EQ (toUtf8 (infoW.name), "Tavelo");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected[i].subCategories);
        EXPECT_EQ (toUtf8 (infoW.vendor), "Brannick Plugins");
        EXPECT_EQ (toUtf8 (infoW.version), "0.1.4");
        EXPECT_EQ (toUtf8 (infoW.sdkVersion), "VST 3.7.12");

        ids.push_back (hex (info.cid));
        // A plain text search, not a JSON parse: the single space after the colon and the capital
        // digits have to match too.
        EXPECT_NE (moduleInfo.find ("\"CID\": \"" + ids.back() + "\""), std::string::npos) << ids.back();
    }
    EXPECT_NE (ids[0], ids[1]);
    EXPECT_NE (ids[1], ids[2]);
    EXPECT_NE (ids[0], ids[2]);
}

TEST_F (ModuleTest, ComponentBusesAndSampleSizes)
{
    PluginInstance plugin (factory(), host);
    ASSERT_TRUE (plugin.isValid()) << plugin.error;
    ASSERT_NE (plugin.processor, nullptr);

    PClassInfo controllerClass{};
    // Index 1 is the controller in the class table. The component must name that very ID, since a
    // host uses it to create the matching controller.
    ASSERT_EQ (factory().getClassInfo (1, &controllerClass), kResultOk);
    TUID controllerId{};
    ASSERT_EQ (plugin.component->getControllerClassId (controllerId), kResultOk);
    // Compared as hex so that a failure prints readable IDs.
    EXPECT_EQ (hex (controllerId), hex (controllerClass.cid));

    EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, Vst::kOutput), 0);
    ASSERT_EQ (plugin.component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    ASSERT_EQ (plugin.component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    for (const auto& [direction, name] : {std::pair{Vst::kInput, "Input"}, std::pair{Vst::kOutput, "Output"}})
    {
        Vst::BusInfo info{};
        ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (toUtf8 (info.name), name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // The whole flag word is compared, so any flag besides default-active fails.
        EXPECT_EQ (info.flags, (uint32)Vst::BusInfo::kDefaultActive);
    }

    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    // Any answer but kResultTrue counts as a refusal, whichever error code it is.
    EXPECT_NE (plugin.processor->canProcessSampleSize (Vst::kSample64), kResultTrue);

    // The tail depends on the sample rate, so processing is set up before it is read; 48000 gives
    // the 5136 samples that the hosting test expects as well.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
    ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);
    EXPECT_EQ (plugin.processor->getLatencySamples(), 0u);
    EXPECT_EQ (plugin.processor->getTailSamples(), 5136u);
}

TEST_F (ModuleTest, ControllerParametersUnitsAndPrograms)
{
    PluginInstance plugin (factory(), host);
    ASSERT_TRUE (plugin.isValid()) << plugin.error;

    struct Expected
    {
        Vst::ParamID id;
        const char* title;
        const char* units;
        // VST3 counts the steps between values, not the values: 0 is continuous and 1 is a switch
        // with two positions, which JUCE's hosting reports as 2.
        int32 stepCount;
        int32 flags;
    };
    using Info = Vst::ParameterInfo;
    const Expected expected[] = {
        {tavelo::test::expected::irisVst3Id, "IRIS", "%", 0, Info::kCanAutomate},
        {tavelo::test::expected::wetVst3Id, "WET", "", 1, Info::kCanAutomate},
        {tavelo::test::expected::bypassVst3Id, "Bypass", "", 1, Info::kCanAutomate | Info::kIsBypass},
    };

    ASSERT_EQ (plugin.controller->getParameterCount(), 3);
    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].title);
        Info info{};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, expected[i].id);
        EXPECT_EQ (toUtf8 (info.title), expected[i].title);
        EXPECT_EQ (toUtf8 (info.units), expected[i].units);
        EXPECT_EQ (info.stepCount, expected[i].stepCount);
        // An exact match, so a flag such as hidden or read-only would fail even with the expected
        // ones present.
        EXPECT_EQ (info.flags, expected[i].flags);
        EXPECT_EQ (info.defaultNormalizedValue, 0.0);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        // A new instance must stand at its defaults, not merely declare them.
        EXPECT_EQ (plugin.controller->getParamNormalized (info.id), 0.0);
    }

    // Units are a separate interface that the controller may lack, hence the query and the null
    // check.
    auto units = queryInterface<Vst::IUnitInfo> (plugin.controller.get());
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit{};
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (toUtf8 (unit.name), "Root Unit");
    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);
    // Starts as "x", so a call that reports success without writing the name leaves that behind
    // and is noticed.
    Vst::String128 programName{'x', 0};
    ASSERT_EQ (units->getProgramName (list.id, 0, programName), kResultOk);
    EXPECT_EQ (toUtf8 (programName), "");
}

TEST_F (ModuleTest, CompatibilityClassAnswersAnEmptyList)
{
    PClassInfo info{};
    ASSERT_EQ (factory().getClassInfo (2, &info), kResultOk);
    // Confirms that index 2 is still the compatibility class before an instance is made from its
    // ID.
    ASSERT_STREQ (info.category, "Plugin Compatibility Class");

    IPluginCompatibility* created = nullptr;
    ASSERT_EQ (factory().createInstance (info.cid, IPluginCompatibility::iid, reinterpret_cast<void**> (&created)),
               kResultOk);
    // createInstance hands the caller a reference to release, so the raw pointer goes straight
    // into a managed one.
    auto compatibility = owned (created);

    MemoryStream json;
    ASSERT_EQ (compatibility->getCompatibilityJSON (&json), kResultOk);
    // No older class IDs are declared replaceable: a JSON array without entries.
    EXPECT_EQ (std::string (json.data.begin(), json.data.end()), "[]");
}

// A state that ends in "JUCEPrivateData" with a trailer size larger than the state: JUCE 8.0.6's
// VST3 client read far outside the block and crashed the host (mended by
// cmake/juce/patches/vst3-state-trailer.patch). The block is now handed on whole, and the
// processor ignores it as it does any block it does not recognise.
TEST_F (ModuleTest, StateWithAnOversizedTrailerIsSurvived)
{
    PluginInstance plugin (factory(), host);
    ASSERT_TRUE (plugin.isValid()) << plugin.error;

    MemoryStream saved;
    ASSERT_EQ (plugin.component->getState (&saved), kResultOk);
    // Works on a copy, as the untouched state is needed for the comparison at the end.
    auto hostile = saved.data;
    const uint64 size = 0x7fffffffffffull;
    // Makes sure there is more than the 15-letter marker plus the 8-byte size, so the subtraction
    // below cannot wrap round.
    ASSERT_GT (hostile.size(), 23u);
    // Overwrites the eight bytes just before the marker: in a state of 200 bytes, those from 177
    // to 184. The copy goes by bytes because that offset need not be aligned for a uint64.
    std::memcpy (hostile.data() + hostile.size() - 15 - 8, &size, sizeof (size));

    MemoryStream stream (hostile);
    // The result is left unchecked: what counts is that the call returns and that the state
    // afterwards equals the one saved before.
    plugin.component->setState (&stream);

    MemoryStream after;
    ASSERT_EQ (plugin.component->getState (&after), kResultOk);
    EXPECT_EQ (after.data, saved.data);
}
