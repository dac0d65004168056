// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A CLAP host written on CLAP's C headers alone, as Linux hosts load a plug-in: the module
// opened with dlopen, its entry and factory, an instance with its extensions, blocks of host
// buffers with parameter events inside them, flush, state streams and the editor in an X window.

#include "tests/support/common/BundleUnderTest.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavelo::test::clap
{

/** The built Tavelo.clap, opened and its entry initialised; closed when it goes. */
class Module
{
public:
    explicit Module (const std::string& path = common::clapBundleUnderTest());
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool isOpen() const { return factory != nullptr; }
    std::string error() const { return failure; }

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    void* handle = nullptr;
    std::string failure;
};

/** One parameter event of a block: a value at a frame. */
struct ParamEvent
{
    uint32_t time;
    clap_id id;
    double value;
};

/** What a plug-in sent the host in one block or flush. */
struct SentEvent
{
    uint16_t type;
    clap_id id;
    double value;
};

/** A host's input event list over fixed storage. */
class InputEvents
{
public:
    InputEvents();
    void clear() { count = 0; }
    void add (const ParamEvent& e);
    /** Any event, as a host of other events may send (notes, a too-short size). */
    void addRaw (const clap_event_header_t& header);

    clap_input_events_t list{};

private:
    std::array<clap_event_param_value_t, 64> events{};
    uint32_t count = 0;
};

/** A host's output event list; keeps what it was sent. */
class OutputEvents
{
public:
    OutputEvents();
    void clear() { sent.clear(); }

    clap_output_events_t list{};
    std::vector<SentEvent> sent;
};

/** The host itself: its extensions, and what the plug-in asked of it. */
class Host
{
public:
    Host();

    clap_host_t host{};
    std::atomic<int> flushRequests{0}, valueRescans{0}, restarts{0}, processRequests{0}, callbacks{0};

private:
    clap_host_params_t params{};
};

/** A stereo block of audio. */
using Stereo = std::array<std::vector<float>, 2>;

/** An instance of the plug-in with the extensions a host uses. */
class Instance
{
public:
    Instance (Module& module, Host& host, const char* id = TAVELO_CLAP_ID);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return plugin != nullptr; }

    /** Chooses a port configuration (0 stereo, 1 mono in) before activation. */
    bool selectPorts (clap_id config);
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    /** Processes input in blocks of blockSize frames; events[b] go into block b (their times
        relative to it). Output sent to the host is kept in `sent`. */
    Stereo run (const Stereo& input, uint32_t blockSize, const std::vector<std::vector<ParamEvent>>& events = {},
                uint32_t inputChannels = 2);
    /** One block on the caller's buffers (for the benchmark): in and out may be the same. */
    clap_process_status processBlock (float* const* in, uint32_t inputChannels, float* const* out, uint32_t frames,
                                      const InputEvents& events);
    void flush (const std::vector<ParamEvent>& events);

    double value (clap_id id) const;
    std::string text (clap_id id, double value) const;

    /** The state as the plug-in writes it, through a stream that takes at most `chunk` bytes a call. */
    bool save (std::vector<uint8_t>& bytes, size_t chunk = 1 << 20) const;
    /** Loads bytes through a stream that gives at most `chunk` bytes a call, failing with an
        error after `failAfter` bytes (none when negative), or never ending when `endless`. */
    bool load (const std::vector<uint8_t>& bytes, size_t chunk = 1 << 20, long failAfter = -1,
               bool endless = false) const;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    std::vector<SentEvent> sent;

private:
    clap_process_status processOnce (float* const* in, uint32_t inputChannels, float* const* out, uint32_t frames,
                                     const clap_input_events_t& events, const clap_output_events_t& sentEvents);

    bool active = false, processing = false;
    int64_t steadyTime = 0;
};

} // namespace tavelo::test::clap
