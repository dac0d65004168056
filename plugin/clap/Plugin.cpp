// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/clap/Plugin.h"

#include "plugin/clap/Extensions.h"
#include "plugin/clap/StateStreams.h"
#include "tavelo/Identity.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/plugin-features.h>

#include <cstring>

namespace tavelo::clap
{

namespace
{

const char* features[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY, CLAP_PLUGIN_FEATURE_STEREO,
                          nullptr};

// The port configurations a host may choose: stereo in, or mono in; stereo out in both.
constexpr clap_id stereoConfig = 0;
// These ids are also the configurations' indices, and portsConfig treats monoConfig as the highest
// one. A further configuration needs those range checks and the reported count changed as well.
constexpr clap_id monoConfig = 1;

} // namespace

// Shared by the instances through clapPlugin.desc; the factory also compares its id with the one
// the host asks for. The fields are given by position, so their order has to be that of the CLAP
// struct.
const clap_plugin_descriptor_t Plugin::descriptor = {CLAP_VERSION_INIT,
                                                     identity::clapId,
                                                     identity::productName,
                                                     identity::companyName,
                                                     "",
                                                     "",
                                                     "",
                                                     identity::version,
                                                     identity::description,
                                                     features};

// CLAP calls pass only the C struct. Its plugin_data, set to this in the constructor, leads back
// to the object, so the struct must be the one that create returned.
Plugin& Plugin::of (const clap_plugin_t* plugin)
{
    return *static_cast<Plugin*> (plugin->plugin_data);
}

// Answers both the size query and the request to adjust a size in the gui table. Without an
// editor, or with either output pointer null, it returns false and writes nothing.
bool Plugin::editorSize (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height)
{
    // JUCE's messages run on a thread of their own, so a call from the host takes the lock before
    // it touches the component.
    const juce::MessageManagerLock lock;
    auto& self = of (plugin);
    if (self.editor == nullptr || width == nullptr || height == nullptr)
        return false;
    const auto size = self.editor->getSizeInPixels();
    *width = (uint32_t)size.getWidth();
    *height = (uint32_t)size.getHeight();
    return true;
}

const clap_plugin_t* Plugin::create (const clap_host_t* host)
{
    if (host == nullptr)
        return nullptr;
    // The host gets a pointer to the member clapPlugin, not to the object, and no smart pointer
    // owns the object: the delete in the destroy callback frees it. There is no processor until
    // init has run.
    auto* plugin = new Plugin (host);
    return &plugin->clapPlugin;
}

// Fills in the callback table and creates nothing else. The lambdas have no captures, as C
// function pointers require, and reach the object through of. The host's extensions are asked for
// in init, since CLAP does not allow calls to the host while the plug-in is being created.
Plugin::Plugin (const clap_host_t* h)
    : host (h)
{
    clapPlugin.desc = &descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = [] (const clap_plugin_t* p)
    {
        auto& self = of (p);
        const juce::MessageManagerLock lock;
        self.processor = std::make_unique<processor::TaveloProcessor>();
        // The host's values reach the listeners on the message thread, from Parameters' timer.
        self.processor->setValueDelivery (editor::ValueDelivery::messageThread);
        self.parameters = std::make_unique<Parameters> (*self.processor);
        // The editor's values reach the host at its next flush (or block, while it processes).
        const auto* hostParams =
            static_cast<const clap_host_params_t*> (self.host->get_extension (self.host, CLAP_EXT_PARAMS));
        // If the host lacks the extension or request_flush, onQueued stays empty and queued edits
        // wait for the next block or flush.
        if (hostParams != nullptr && hostParams->request_flush != nullptr)
            self.parameters->onQueued = [hostParams, host = self.host] { hostParams->request_flush (host); };
        return true;
    };
    clapPlugin.destroy = [] (const clap_plugin_t* p)
    {
        auto* self = &of (p);
        {
            const juce::MessageManagerLock lock;
            // The order matters: the window's destructor calls the processor, and Parameters has
            // to stop listening to the processor before that goes. The inner block ends the lock
            // before the object itself is deleted.
            self->editor.reset();
            if (self->parameters != nullptr)
                self->parameters->stop();
            self->parameters.reset();
            self->processor.reset();
        }
        delete self;
    };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames)
    { return of (p).activate (rate, maxFrames); };
    clapPlugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
    clapPlugin.start_processing = [] (const clap_plugin_t*) { return true; };
    clapPlugin.stop_processing = [] (const clap_plugin_t*) {};
    clapPlugin.reset = [] (const clap_plugin_t* p)
    {
        auto& self = of (p);
        if (self.sampleRate > 0.0)
            self.processor->prepareToPlay (self.sampleRate, 0);
    };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? of (p).process (*process) : CLAP_PROCESS_ERROR; };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id)
    { return id != nullptr ? of (p).extension (id) : nullptr; };
    clapPlugin.on_main_thread = [] (const clap_plugin_t*) {};
}

Plugin::~Plugin() = default;

bool Plugin::activate (double rate, uint32_t maxFrames)
{
    // A rate that is zero, negative, NaN or infinite is refused before sampleRate is touched, so
    // the earlier rate remains.
    if (!std::isfinite (rate) || rate <= 0.0)
        return false;
    sampleRate = rate;
    const juce::MessageManagerLock lock;
    // maxFrames is unsigned while JUCE takes an int: 3000000000 is cut to 2147483647 instead of
    // turning negative.
    processor->setRateAndBufferSizeDetails (rate, (int)juce::jmin (maxFrames, (uint32_t)INT32_MAX));
    processor->prepareToPlay (rate, (int)juce::jmin (maxFrames, (uint32_t)INT32_MAX));
    return true;
}

void Plugin::deactivate()
{
    const juce::MessageManagerLock lock;
    processor->releaseResources();
}

void Plugin::runSegment (float* left, float* right, uint32_t start, uint32_t frames)
{
    if (frames == 0)
        return;
    // Bypass is checked for each segment, so a bypass event in the middle of a block acts from its
    // own frame.
    if (parameters->isBypassed())
        return; // the output already holds the input
    processor->processInPlace (left + start, right + start, (int)frames, false);
}

clap_process_status Plugin::process (const clap_process_t& data)
{
    // Denormals are flushed to zero by the processor around the engine's work.
    const auto frames = data.frames_count;

    // The editor's edits go out first, so they are delivered even if the block is then refused for
    // want of a stereo output.
    if (data.out_events != nullptr)
        parameters->sendToHost (*data.out_events);

    if (data.audio_outputs_count < 1 || data.audio_outputs[0].data32 == nullptr ||
        data.audio_outputs[0].channel_count < 2)
        return CLAP_PROCESS_ERROR;
    auto* left = data.audio_outputs[0].data32[0];
    auto* right = data.audio_outputs[0].data32[1];

    // The output buffers hold the input; the engine works on them in place. A mono input feeds
    // both sides, as the engine's mono input does.
    const auto* input = data.audio_inputs_count > 0 ? &data.audio_inputs[0] : nullptr;
    const auto inputChannels = input != nullptr && input->data32 != nullptr ? input->channel_count : 0u;
    const float* inLeft = inputChannels > 0 ? input->data32[0] : nullptr;
    const float* inRight = inputChannels > 1 ? input->data32[1] : inLeft;
    // Without an input the block is not skipped: the engine runs over silence, so echoes of
    // earlier sound carry on.
    if (inLeft == nullptr)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
    }
    else
    {
        // A host may pass the same buffer as input and output, and then there is nothing to copy.
        if (inLeft != left)
            std::memmove (left, inLeft, frames * sizeof (float));
        // For a mono input the copy comes from left, which already holds the samples by now.
        if (inRight != right)
            std::memmove (right, inRight == inLeft ? left : inRight, frames * sizeof (float));
    }

    // Values in the host's events take effect at their frames: the block is run in segments
    // between them.
    const auto* in = data.in_events;
    const auto numEvents = in != nullptr ? in->size (in) : 0u;
    uint32_t done = 0;
    for (uint32_t e = 0; e < numEvents; ++e)
    {
        const auto* event = in->get (in, e);
        if (event == nullptr)
            continue;
        // An event stamped past the block counts as being at its end. With 64 frames and events at
        // 0, 16, 16 and 100, the segments are 0 to 16 and 16 to 64: the first event is applied
        // before any audio, the two at 16 share one boundary, the last is applied after frame 64,
        // and the closing runSegment gets 0 frames and returns.
        const auto at = juce::jmin (event->time, frames);
        if (at > done)
        {
            runSegment (left, right, done, at - done);
            done = at;
        }
        parameters->apply (*event);
    }
    runSegment (left, right, done, frames - done);
    return CLAP_PROCESS_CONTINUE;
}

// Carries parameter changes both ways without running audio. The events' times play no part here:
// they are applied in list order, and a null list on either side is skipped.
void Plugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (in != nullptr)
        for (uint32_t e = 0, n = in->size (in); e < n; ++e)
            if (const auto* event = in->get (in, e))
                parameters->apply (*event);
    if (out != nullptr)
        parameters->sendToHost (*out);
}

bool Plugin::save (const clap_ostream_t& stream)
{
    juce::MemoryBlock block;
    {
        // The lock covers only the making of the block. The host's stream is written after its
        // release, so a slow stream does not hold up the message thread.
        const juce::MessageManagerLock lock;
        parameters->notifyListeners();
        processor->getStateInformation (block);
    }
    return writeAll (stream, block);
}

bool Plugin::load (const clap_istream_t& stream)
{
    juce::MemoryOutputStream block;
    // The whole stream is read before the lock is taken, and a failed read leaves the processor
    // untouched.
    if (!readAll (stream, block))
        return false;
    bool loaded = false;
    {
        const juce::MessageManagerLock lock;
        // This has to come before the scope below: notifyListeners opens a FromHost of its own,
        // whose end clears the flag, and the restored values would then be queued for the host.
        parameters->notifyListeners();
        // The host reads the loaded values itself (rescan below): none is sent back as an edit.
        const Parameters::FromHost scope (*parameters);
        loaded = processor->restoreState (block.getData(), (int)block.getDataSize());
    }
    // The host is asked to read the values again only if the state was accepted, and after the
    // lock has been released.
    if (loaded)
        if (const auto* hostParams =
                static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS)))
            if (hostParams->rescan != nullptr)
                hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return loaded;
}

// Finds the function table for an extension's id and gives null for one that is not offered. The
// tables are static, so the pointers outlive the instance and are shared between instances; the
// lambdas find theirs through the plugin argument. Entries match the CLAP structs by position, so
// their order must not change.
const void* Plugin::extension (const char* id) const
{
    static const clap_plugin_audio_ports_t audioPorts = {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            if (index != 0 || info == nullptr)
                return false;
            const auto mono = isInput && of (p).monoInput;
            std::memset (info, 0, sizeof (*info));
            info->id = 0;
            std::strncpy (info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = mono ? 1 : 2;
            info->port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            // A stereo input may share its buffers with output port 0. A mono input has another
            // channel count and so no pair.
            info->in_place_pair = mono ? CLAP_INVALID_ID : 0;
            return true;
        }};
    static const clap_plugin_audio_ports_config_t portsConfig = {
        [] (const clap_plugin_t*) -> uint32_t { return 2; },
        [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config)
        {
            if (index > monoConfig || config == nullptr)
                return false;
            std::memset (config, 0, sizeof (*config));
            config->id = index;
            std::strncpy (config->name, index == stereoConfig ? "Stereo" : "Mono in, stereo out", CLAP_NAME_SIZE - 1);
            config->input_port_count = 1;
            config->output_port_count = 1;
            config->has_main_input = true;
            config->main_input_channel_count = index == stereoConfig ? 2 : 1;
            config->main_input_port_type = index == stereoConfig ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
            config->has_main_output = true;
            config->main_output_channel_count = 2;
            config->main_output_port_type = CLAP_PORT_STEREO;
            return true;
        },
        [] (const clap_plugin_t* p, clap_id config)
        {
            if (config > monoConfig)
                return false;
            // This changes only what the port query reports; process goes by the channel count of
            // the buffers it is given.
            of (p).monoInput = config == monoConfig;
            return true;
        }};
    static const clap_plugin_latency_t latency = {[] (const clap_plugin_t*) -> uint32_t { return 0; }};
    static const clap_plugin_tail_t tail = {[] (const clap_plugin_t* p) -> uint32_t {
        // A tail of 107 ms at 48000 Hz gives 5136 frames.
        return (uint32_t)std::lround (PrimeDelay::tailSeconds * of (p).sampleRate);
    }};
    static const clap_plugin_params_t params = {
        [] (const clap_plugin_t*) { return Parameters::count; },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        { return of (p).parameters->getInfo (index, info); },
        [] (const clap_plugin_t* p, clap_id param, double* value)
        { return of (p).parameters->getValue (param, value); },
        [] (const clap_plugin_t* p, clap_id param, double value, char* text, uint32_t capacity)
        { return of (p).parameters->valueToText (param, value, text, capacity); },
        [] (const clap_plugin_t* p, clap_id param, const char* text, double* value)
        { return of (p).parameters->textToValue (param, text, value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { of (p).flush (in, out); }};
    static const clap_plugin_state_t state = {[] (const clap_plugin_t* p, const clap_ostream_t* stream)
                                              { return stream != nullptr && of (p).save (*stream); },
                                              [] (const clap_plugin_t* p, const clap_istream_t* stream)
                                              { return stream != nullptr && of (p).load (*stream); }};
    static const clap_plugin_gui_t gui = {
        [] (const clap_plugin_t*, const char* api, bool floating)
        { return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && !floating; },
        [] (const clap_plugin_t*, const char** api, bool* floating)
        {
            if (api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating)
        {
            auto& self = of (p);
            // A second editor is refused until the first is destroyed. The window can only be
            // embedded in an X11 parent, so a floating one is refused too.
            if (api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || floating || self.editor != nullptr)
                return false;
            const juce::MessageManagerLock lock;
            self.editor = std::make_unique<EditorWindow> (*self.processor);
            return true;
        },
        [] (const clap_plugin_t* p)
        {
            const juce::MessageManagerLock lock;
            of (p).editor.reset();
        },
        [] (const clap_plugin_t* p, double scale)
        {
            const juce::MessageManagerLock lock;
            return of (p).editor != nullptr && of (p).editor->setScale (scale);
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) { return editorSize (p, width, height); },
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints)
        {
            if (hints == nullptr)
                return false;
            *hints = {false, false, false, 0, 0};
            return true;
        },
        // The window keeps its size: whatever the host asks, it is told that size.
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) { return editorSize (p, width, height); },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            const juce::MessageManagerLock lock;
            if (of (p).editor == nullptr)
                return false;
            const auto size = of (p).editor->getSizeInPixels();
            // The host cannot choose the size: the answer is true only when it asks for the
            // present one.
            return (int)width == size.getWidth() && (int)height == size.getHeight();
        },
        [] (const clap_plugin_t* p, const clap_window_t* window)
        {
            // The api is compared before x11 is read, because the handle is a union and only the
            // member belonging to that api is valid.
            if (window == nullptr || window->api == nullptr || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0)
                return false;
            const juce::MessageManagerLock lock;
            return of (p).editor != nullptr && of (p).editor->setParent (window->x11);
        },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; }, [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p)
        {
            const juce::MessageManagerLock lock;
            return of (p).editor != nullptr && of (p).editor->show();
        },
        [] (const clap_plugin_t* p)
        {
            const juce::MessageManagerLock lock;
            return of (p).editor != nullptr && of (p).editor->hide();
        }};

    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return &portsConfig;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
        return &tail;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    return nullptr;
}

} // namespace tavelo::clap
