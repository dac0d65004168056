// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small LV2 host on lilv, the host library Linux hosts build on: it finds the built
// Tavelo.lv2 in a private LV2_PATH, instantiates it with the features it asks for, talks to
// it over its atom ports with LV2's atom forge, as a host does, and runs audio through it.

#include "tests/support/lv2/Impulse.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavelo::test::lv2
{

/** The plug-in's URI: it names the plug-in in saved sessions, so it never changes. */
inline constexpr const char* pluginUri = "https://brannickplugins.com/plugins/tavelo";

/** The URID map and unmap a host provides; lilv leaves them to the host. */
class UridMap
{
public:
    UridMap();
    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map mapFeatureData;
    LV2_URID_Unmap unmapFeatureData;

private:
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

/** The lilv world with only the built bundle in it, shared by every test of the run. */
struct Host
{
    static Host& get();
    Host();
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    LilvNode* uri (const char* text) const { return lilv_new_uri (world, text); }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
};

/** The features an instance is given: all a full host gives (URID map and unmap, options
    with the maximum block length, bounded block length), the URID map alone (lv2bench), or
    none at all (ecasound, lv2apply), which leaves the atom ports unconnected. */
enum class Features
{
    all,
    mapOnly,
    none
};

/** The index of the port with this symbol; throws if there is none. */
uint32_t portIndex (const char* symbol);

/** One instance of the plug-in, its ports connected to buffers of this object. */
class Instance
{
public:
    Instance (double sampleRate, int maxBlockLength, Features given = Features::all);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool valid() const { return instance != nullptr; }
    LilvInstance* get() const { return instance; }
    const LV2_Feature* const* features() const { return featureList.data(); }

    /** Queues a patch:Set of a parameter ("iris" or "wet") for the next run. */
    void set (const std::string& parameter, float value);
    /** Queues a patch:Get of one parameter, or of all of them for an empty name. */
    void get (const std::string& parameter);

    /** Runs one block; the queued messages go in at its first frame. Returns the values the
        plug-in announced with patch:Set on its output during the block, by parameter name. */
    std::map<std::string, float> run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                      uint32_t frames);

    /** Runs the input through in blocks of `blockSize`; the messages queued go into the first. */
    Stereo render (const Stereo& input, int blockSize);

    /** The control input ports, which the host owns; read by the plug-in at each run. */
    float iris = 0.0f;
    float wet = 0.0f;
    float enabled = 1.0f;
    float freeWheeling = 0.0f;
    float latency = -1.0f;

    /** Called instead of lilv_instance_run when set: a test's wrapper around the plug-in's
        run alone (the host's own work before and after stays outside it). */
    void (*runPlugin) (LilvInstance*, uint32_t) = nullptr;

private:
    void forgeMessage (bool isSet, const std::string& parameter, float value);

    LilvInstance* instance = nullptr;
    bool atomPorts;
    int32_t maxBlock;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::array<const LV2_Feature*, 5> featureList{};

    struct Message
    {
        bool isSet;
        std::string parameter;
        float value;
    };
    std::vector<Message> pending;

    // Atom buffers as 64-bit words, which keeps them aligned as LV2 requires.
    std::vector<uint64_t> atomIn, atomOut;
    std::vector<float> silence;
    uint32_t audioIn[2], audioOut[2], atomInPort, atomOutPort;
};

} // namespace tavelo::test::lv2
