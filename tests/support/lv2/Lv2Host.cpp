// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/lv2/Lv2Host.h"

#include "tests/support/common/BundleUnderTest.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tavelo::test::lv2
{

// Hosts a plug-in through lilv: it loads the bundle, instantiates it with a chosen set of features
// and exchanges parameter messages and audio with it block by block. One shared Host holds the
// lilv world and the URID map, and each Instance uses both. Messages queued by set and get wait
// until the next run, which forges them into the input atom buffer, runs the plug-in and decodes
// what it wrote to the output buffer. The feature structs hold a pointer to their map, so the map
// must stay at one address.
UridMap::UridMap()
{
    mapFeatureData.handle = this;
    mapFeatureData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); };
    unmapFeatureData.handle = this;
    unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<UridMap*> (h)->unmap (urid); };
}

// Numbers URIs from 1 in the order they first appear, as LV2 reserves 0 for no URID. A URI seen
// before gets its earlier number back.
LV2_URID UridMap::map (const char* uri)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto [it, added] = ids.try_emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
    // Each string has its own allocation, so a pointer handed out by unmap survives the growth of
    // the vector.
    if (added)
        uris.push_back (std::make_unique<std::string> (uri));
    return it->second;
}

const char* UridMap::unmap (LV2_URID urid)
{
    std::lock_guard<std::mutex> guard (lock);
    // URID n sits at index n - 1; 0 and numbers not yet given out yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

Host::Host()
{
    // Only the folder the bundle under test is in (the build's, or an installed one named by
    // TAVELO_LV2_BUNDLE): whatever is installed elsewhere on the machine stays out of sight.
    const auto bundle = std::filesystem::path (tavelo::test::common::lv2BundleUnderTest());
    // Must come before lilv_world_load_all, which searches the folders LV2_PATH names.
    setenv ("LV2_PATH", bundle.parent_path().c_str(), 1);

    world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* node = uri (pluginUri);
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    // If the bundle was not found, plugin stays null and every Instance reports itself as not
    // valid.
    if (plugin != nullptr)
        lilv_world_load_resource (world, node);
    lilv_node_free (node);
}

Host& Host::get()
{
    // Built on the first call, so the LV2 search path is set and the bundle loaded once per
    // process.
    static Host host;
    return host;
}

uint32_t portIndex (const char* symbol)
{
    auto& host = Host::get();
    LilvNode* s = lilv_new_string (host.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (host.plugin, s);
    // Freed before the check, so the throw below leaks nothing.
    lilv_node_free (s);
    if (port == nullptr)
        throw std::runtime_error (std::string ("no port ") + symbol);
    return lilv_port_get_index (host.plugin, port);
}

// Each atom buffer is 2048 words of 8 bytes, 16384 bytes in all. When the plug-in is missing or
// refuses to instantiate, the constructor returns early with instance null; callers test that with
// valid().
Instance::Instance (double sampleRate, int maxBlockLength, Features given)
    : atomPorts (given != Features::none)
    , maxBlock (maxBlockLength)
    , atomIn (2048)
    , atomOut (2048)
    , silence (static_cast<size_t> (maxBlockLength))
{
    auto& host = Host::get();
    auto& urids = host.urids;

    // The option points at the member maxBlock, not at the constructor's argument, so it stays
    // readable for the life of this object.
    options[0] = {LV2_OPTIONS_INSTANCE,      0,        urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                  urids.map (LV2_ATOM__Int), &maxBlock};
    // A zeroed entry ends the option array.
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};

    mapFeature = {LV2_URID__map, &urids.mapFeatureData};
    unmapFeature = {LV2_URID__unmap, &urids.unmapFeatureData};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // The list must end in a null pointer. Features::mapOnly passes unmap along with map, but no
    // options and no bounded block length.
    if (given == Features::all)
        featureList = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
    else if (given == Features::mapOnly)
        featureList = {&mapFeature, &unmapFeature, nullptr, nullptr, nullptr};
    else
        featureList = {nullptr, nullptr, nullptr, nullptr, nullptr};

    if (host.plugin == nullptr)
        return;

    instance = lilv_plugin_instantiate (host.plugin, sampleRate, featureList.data());
    if (instance == nullptr)
        return;

    const auto index = portIndex;
    audioIn[0] = index ("audio_in_1");
    audioIn[1] = index ("audio_in_2");
    audioOut[0] = index ("audio_out_1");
    audioOut[1] = index ("audio_out_2");
    atomInPort = index ("in");
    atomOutPort = index ("out");

    // Atom and control ports are connected once here; run reconnects just the audio ports, whose
    // buffers change from block to block.
    lilv_instance_connect_port (instance, atomInPort, atomPorts ? atomIn.data() : nullptr);
    lilv_instance_connect_port (instance, atomOutPort, atomPorts ? atomOut.data() : nullptr);
    lilv_instance_connect_port (instance, index ("iris"), &iris);
    lilv_instance_connect_port (instance, index ("wet"), &wet);
    lilv_instance_connect_port (instance, index ("latency"), &latency);
    lilv_instance_connect_port (instance, index ("freeWheeling"), &freeWheeling);
    lilv_instance_connect_port (instance, index ("enabled"), &enabled);
    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    // Undoes the constructor in reverse order, and does nothing for an instance that was never
    // made.
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Instance::set (const std::string& parameter, float value)
{
    pending.push_back ({true, parameter, value});
}

void Instance::get (const std::string& parameter)
{
    pending.push_back ({false, parameter, 0.0f});
}

// Needs a valid instance. Null inputs are replaced by silence, but both output pointers go to the
// plug-in as they are.
std::map<std::string, float> Instance::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                            uint32_t frames)
{
    auto& urids = Host::get().urids;
    const auto urid = [&] (const char* uri) { return urids.map (uri); };
    const std::string prefix = std::string (pluginUri) + ":";

    if (silence.size() < frames)
        silence.resize (frames);
    lilv_instance_connect_port (instance, audioIn[0], const_cast<float*> (inLeft != nullptr ? inLeft : silence.data()));
    lilv_instance_connect_port (instance, audioIn[1],
                                const_cast<float*> (inRight != nullptr ? inRight : silence.data()));
    lilv_instance_connect_port (instance, audioOut[0], outLeft);
    lilv_instance_connect_port (instance, audioOut[1], outRight);

    // Without a URID map the host has no atoms to send: audio and control ports only.
    if (!atomPorts)
    {
        // Messages queued for an instance without atom ports are dropped, not kept for a later
        // block.
        pending.clear();
        runPlugin != nullptr ? runPlugin (instance, frames) : lilv_instance_run (instance, frames);
        return {};
    }

    // The input sequence: every queued message at frame 0, forged as a host forges it.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeatureData);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    // Unit 0 means that event times count audio frames.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& m : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urid (m.isSet ? LV2_PATCH__Set : LV2_PATCH__Get));
        // Leaving the property out turns a Get into a request for all the parameters.
        if (!m.parameter.empty())
        {
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urid ((prefix + m.parameter).c_str()));
        }
        if (m.isSet)
        {
            lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, m.value);
        }
        // Closes the object before the next event starts; frames must be popped innermost first.
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();

    // The output sequence: the host offers the whole buffer as an empty chunk.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    // The type and size have to be restored before every run, since the plug-in overwrites both.
    // The size leaves out the 8-byte atom header: 16384 - 8 = 16376 bytes.
    out->atom.type = urid (LV2_ATOM__Chunk);
    out->atom.size = static_cast<uint32_t> (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

    runPlugin != nullptr ? runPlugin (instance, frames) : lilv_instance_run (instance, frames);

    std::map<std::string, float> announced;
    // A type other than Sequence means there are no events to read, so the result is empty.
    if (out->atom.type != urid (LV2_ATOM__Sequence))
        return announced;
    LV2_ATOM_SEQUENCE_FOREACH (out, event)
    {
        if (event->body.type != urid (LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != urid (LV2_PATCH__Set))
            continue;
        // lv2_atom_object_get leaves a pointer untouched when its key is absent, so the null start
        // values are what reveal a missing property or value.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
        if (property == nullptr || property->type != urid (LV2_ATOM__URID) || value == nullptr ||
            value->type != urid (LV2_ATOM__Float))
            continue;
        std::string name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // Strips the plug-in's prefix so that results carry the same short names set takes, such
        // as "iris"; a property with another prefix keeps its full URI.
        if (name.rfind (prefix, 0) == 0)
            name.erase (0, prefix.size());
        // If a parameter is announced more than once in a block, the last value wins.
        announced[name] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
    return announced;
}

// The last block may be shorter: 1000 frames in blocks of 256 run as 256, 256, 256 and 232.
// blockSize must be positive or the loop would not advance, and both input channels need the same
// length. Values the plug-in announces along the way are discarded.
Stereo Instance::render (const Stereo& input, int blockSize)
{
    const auto length = input[0].size();
    Stereo output{std::vector<float> (length), std::vector<float> (length)};
    for (size_t start = 0; start < length; start += static_cast<size_t> (blockSize))
    {
        const auto frames = static_cast<uint32_t> (std::min (length - start, static_cast<size_t> (blockSize)));
        run (input[0].data() + start, input[1].data() + start, output[0].data() + start, output[1].data() + start,
             frames);
    }
    return output;
}

} // namespace tavelo::test::lv2
