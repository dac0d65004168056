// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/clap/ClapHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace tavelo::test::clap
{

// Each stage returns early on failure, leaving factory null, which is what isOpen() tests; the
// destructor then undoes just the stages that succeeded.
Module::Module (const std::string& path)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call; RTLD_LOCAL
    // keeps the plug-in's symbols from resolving those of libraries loaded later.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        failure = dlerror();
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    // The order matters: init is called only once the entry exists and its version is compatible.
    if (entry == nullptr || !clap_version_is_compatible (entry->clap_version) || !entry->init (path.c_str()))
    {
        failure = "no compatible clap_entry, or its init failed";
        // Cleared so that the destructor skips deinit, which must not follow a failed init; the
        // library handle stays set and is still closed.
        entry = nullptr;
        return;
    }
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        failure = "no plug-in factory";
}

// deinit is code inside the library, so it has to run before dlclose. For the same reason each
// Instance must be gone before its Module.
Module::~Module()
{
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

// The callbacks are captureless lambdas, as C function pointers require, and find the object
// through ctx. It holds this object's address, so the list must not be used through a copy or
// after a move.
InputEvents::InputEvents()
{
    list.ctx = this;
    list.size = [] (const clap_input_events_t* l) { return static_cast<const InputEvents*> (l->ctx)->count; };
    list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
    {
        const auto* self = static_cast<const InputEvents*> (l->ctx);
        return index < self->count ? &self->events[index].header : nullptr;
    };
}

// Appends in call order without sorting, so callers add events by ascending time. Once the 64
// slots are full, further events are dropped silently.
void InputEvents::add (const ParamEvent& e)
{
    if (count == events.size())
        return;
    auto& event = events[count++];
    event = {};
    event.header = {sizeof (event), e.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = e.id;
    // -1 is CLAP's wildcard: the value applies to the whole parameter, not to one note, port,
    // channel or key.
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.value = e.value;
}

// Copies the header alone and leaves the rest of the slot zero. The size field stays as the caller
// set it, so a header can claim less than a full event while the storage behind it is still a
// whole slot.
void InputEvents::addRaw (const clap_event_header_t& header)
{
    if (count == events.size())
        return;
    auto& event = events[count++];
    event = {};
    std::memcpy (&event, &header, std::min<size_t> (sizeof (header), sizeof (event)));
}

OutputEvents::OutputEvents()
{
    // Room up front, so that pushes during processing don't allocate until more than 1024 events
    // are held; clear() keeps the capacity.
    sent.reserve (1024);
    list.ctx = this;
    list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e)
    {
        auto* self = static_cast<OutputEvents*> (l->ctx);
        // The size is checked before the cast, so a truncated event is never read past its end.
        // Gestures carry no value and are recorded with 0.0; other events are accepted but not
        // kept.
        if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof (clap_event_param_value_t))
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
            self->sent.push_back ({e->type, v->param_id, v->value});
        }
        else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                 e->size >= sizeof (clap_event_param_gesture_t))
            self->sent.push_back ({e->type, reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id, 0.0});
        return true;
    };
}

// host_data leads the C callbacks back to this object, so it must outlive the instances created
// with it. Requests are only counted, never acted on; the counters are atomic because some of them
// may come from any thread.
Host::Host()
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Tavelo test host";
    host.vendor = "Tavelo tests";
    host.url = "";
    host.version = "1";
    params.rescan = [] (const clap_host_t* h, clap_param_rescan_flags flags)
    {
        if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
            ++static_cast<Host*> (h->host_data)->valueRescans;
    };
    params.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params.request_flush = [] (const clap_host_t* h) { ++static_cast<Host*> (h->host_data)->flushRequests; };
    host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
    { return std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &static_cast<Host*> (h->host_data)->params : nullptr; };
    host.request_restart = [] (const clap_host_t* h) { ++static_cast<Host*> (h->host_data)->restarts; };
    host.request_process = [] (const clap_host_t* h) { ++static_cast<Host*> (h->host_data)->processRequests; };
    host.request_callback = [] (const clap_host_t* h) { ++static_cast<Host*> (h->host_data)->callbacks; };
}

// The plugin member is set only after init succeeds, so isValid() means a usable instance. A
// created plug-in whose init fails still has to be destroyed. Extensions are queried after init,
// and a pointer stays null where the plug-in lacks one.
Instance::Instance (Module& module, Host& host, const char* id)
{
    if (!module.isOpen())
        return;
    const auto* created = module.factory->create_plugin (module.factory, &host.host, id);
    if (created == nullptr)
        return;
    if (!created->init (created))
    {
        created->destroy (created);
        return;
    }
    plugin = created;
    const auto ext = [this] (const char* name) { return plugin->get_extension (plugin, name); };
    params = static_cast<const clap_plugin_params_t*> (ext (CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (ext (CLAP_EXT_STATE));
    ports = static_cast<const clap_plugin_audio_ports_t*> (ext (CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*> (ext (CLAP_EXT_LATENCY));
    gui = static_cast<const clap_plugin_gui_t*> (ext (CLAP_EXT_GUI));
}

Instance::~Instance()
{
    if (plugin == nullptr)
        return;
    deactivate();
    plugin->destroy (plugin);
}

bool Instance::selectPorts (clap_id config)
{
    // Mirrors the extension's C layout. Only select is called, but count and get must stand before
    // it to put it at the right offset.
    struct Config
    {
        uint32_t (*count) (const clap_plugin_t*);
        bool (*get) (const clap_plugin_t*, uint32_t, void*);
        bool (*select) (const clap_plugin_t*, clap_id);
    };
    const auto* c = static_cast<const Config*> (plugin->get_extension (plugin, "clap.audio-ports-config"));
    return c != nullptr && c->select (plugin, config);
}

bool Instance::activate (double sampleRate, uint32_t maxFrames)
{
    if (active)
        return true;
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    processing = active && plugin->start_processing (plugin);
    return processing;
}

// Undoes activation in reverse order, each step only if it was reached, so repeated calls are
// harmless.
void Instance::deactivate()
{
    if (processing)
        plugin->stop_processing (plugin);
    if (active)
        plugin->deactivate (plugin);
    processing = active = false;
}

clap_process_status Instance::processOnce (float* const* in, uint32_t inputChannels, float* const* out, uint32_t frames,
                                           const clap_input_events_t& events, const clap_output_events_t& sentEvents)
{
    clap_audio_buffer_t inBuffer{};
    inBuffer.data32 = const_cast<float**> (in);
    inBuffer.channel_count = inputChannels;
    clap_audio_buffer_t outBuffer{};
    outBuffer.data32 = const_cast<float**> (out);
    outBuffer.channel_count = 2;
    clap_process_t process{};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &events;
    process.out_events = &sentEvents;
    // The block was given the old value, the position of its first frame. The count runs on across
    // calls and isn't reset by deactivate().
    steadyTime += frames;
    return plugin->process (plugin, &process);
}

clap_process_status Instance::processBlock (float* const* in, uint32_t inputChannels, float* const* out,
                                            uint32_t frames, const InputEvents& events)
{
    // Shared by all instances and kept between calls, so its reserved storage is reused instead of
    // allocated per block; calls must therefore not overlap on different threads.
    static OutputEvents discard;
    const auto status = processOnce (in, inputChannels, out, frames, events.list, discard.list);
    discard.sent.clear();
    return status;
}

// blockSize must be above zero and within the maxFrames given to activate(), and both input
// channels equally long. With 1000 samples and blocks of 512, the blocks are 512 and 488 frames.
// Blocks beyond the end of events get none. On a process error the loop stops, leaving that block
// and the rest of the output silent, yet events sent so far are kept.
Stereo Instance::run (const Stereo& input, uint32_t blockSize, const std::vector<std::vector<ParamEvent>>& events,
                      uint32_t inputChannels)
{
    const auto length = input[0].size();
    Stereo output{std::vector<float> (length), std::vector<float> (length)};
    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};
    InputEvents inEvents;
    OutputEvents outEvents;
    size_t block = 0;
    for (size_t start = 0; start < length; start += blockSize, ++block)
    {
        const auto frames = (uint32_t)std::min<size_t> (blockSize, length - start);
        std::copy_n (input[0].begin() + (long)start, frames, inL.begin());
        std::copy_n (input[1].begin() + (long)start, frames, inR.begin());
        inEvents.clear();
        if (block < events.size())
            for (const auto& e : events[block])
                inEvents.add (e);
        if (processOnce (in, inputChannels, out, frames, inEvents.list, outEvents.list) == CLAP_PROCESS_ERROR)
            break;
        std::copy_n (outL.begin(), frames, output[0].begin() + (long)start);
        std::copy_n (outR.begin(), frames, output[1].begin() + (long)start);
    }
    sent.insert (sent.end(), outEvents.sent.begin(), outEvents.sent.end());
    return output;
}

void Instance::flush (const std::vector<ParamEvent>& events)
{
    InputEvents in;
    for (const auto& e : events)
        in.add (e);
    OutputEvents out;
    params->flush (plugin, &in.list, &out.list);
    sent.insert (sent.end(), out.sent.begin(), out.sent.end());
}

// Returns -1.0 when the plug-in refuses the id.
double Instance::value (clap_id id) const
{
    double v = -1.0;
    return params->get_value (plugin, id, &v) ? v : -1.0;
}

std::string Instance::text (clap_id id, double v) const
{
    char buffer[256] = {};
    return params->value_to_text (plugin, id, v, buffer, sizeof (buffer)) ? buffer : "(none)";
}

bool Instance::save (std::vector<uint8_t>& bytes, size_t chunk) const
{
    struct Out
    {
        std::vector<uint8_t>* bytes;
        size_t chunk;
    } ctx{&bytes, chunk};
    bytes.clear();
    clap_ostream_t stream{};
    stream.ctx = &ctx;
    // Takes at most chunk bytes and reports how many, so the plug-in has to call again for the
    // rest: 10 bytes with a chunk of 3 arrive as 3, 3, 3 and 1.
    stream.write = [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
    {
        auto* c = static_cast<Out*> (s->ctx);
        const auto n = std::min<uint64_t> (size, c->chunk);
        c->bytes->insert (c->bytes->end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + n);
        return (int64_t)n;
    };
    return state->save (plugin, &stream);
}

bool Instance::load (const std::vector<uint8_t>& bytes, size_t chunk, long failAfter, bool endless) const
{
    struct In
    {
        const std::vector<uint8_t>* bytes;
        size_t chunk, at;
        long failAfter;
        bool endless;
    } ctx{&bytes, chunk, 0, failAfter, endless};
    clap_istream_t stream{};
    stream.ctx = &ctx;
    stream.read = [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
    {
        auto* c = static_cast<In*> (s->ctx);
        // Tested before each read, not within one: with failAfter 10 and chunk 4, full reads at 0,
        // 4 and 8 succeed and the one at 12 fails. Zero fails the first read.
        if (c->failAfter >= 0 && (long)c->at >= c->failAfter)
            return -1;
        // Ignores bytes and never reports an end, so only failAfter or the plug-in itself stops
        // the reading.
        if (c->endless)
        {
            const auto n = std::min<uint64_t> (size, c->chunk);
            std::memset (data, 'A', n);
            c->at += n;
            return (int64_t)n;
        }
        // Once all bytes are given, n is 0, which tells the plug-in the stream has ended. The copy
        // is then skipped, as an empty vector's data() may be null.
        const auto n = std::min<uint64_t> ({size, c->chunk, c->bytes->size() - c->at});
        if (n > 0)
            std::memcpy (data, c->bytes->data() + c->at, n);
        c->at += n;
        return (int64_t)n;
    };
    return state->load (plugin, &stream);
}

} // namespace tavelo::test::clap
