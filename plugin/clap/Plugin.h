// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/clap/EditorWindow.h"
#include "plugin/clap/Parameters.h"
#include "plugin/processor/PluginProcessor.h"

#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/stream.h>

namespace tavelo::clap
{

/** One instance of the CLAP plug-in: the processor run on the host's buffers, its parameters,
    ports, state and editor as CLAP's extensions. JUCE's work runs on a message thread of the
    plug-in's own (the one JUCE's other Linux clients use); the host's main-thread calls that
    touch the processor or the editor take the message manager's lock. */
class Plugin final
{
public:
    static const clap_plugin_descriptor_t descriptor;

    /** A new instance for the host; the host frees it through clap_plugin::destroy. */
    static const clap_plugin_t* create (const clap_host_t* host);

private:
    explicit Plugin (const clap_host_t* host);
    ~Plugin();

    static Plugin& of (const clap_plugin_t* plugin);
    /** The open editor's size in pixels, for the host's size queries (message thread). */
    static bool editorSize (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process_t& process);
    void runSegment (float* left, float* right, uint32_t start, uint32_t frames);
    void flush (const clap_input_events_t* in, const clap_output_events_t* out);
    bool save (const clap_ostream_t& stream);
    bool load (const clap_istream_t& stream);
    const void* extension (const char* id) const;

    const clap_host_t* host;
    clap_plugin_t clapPlugin;
    std::unique_ptr<processor::TaveloProcessor> processor;
    std::unique_ptr<Parameters> parameters;
    std::unique_ptr<EditorWindow> editor;
    double sampleRate = 0.0;
    bool monoInput = false;
};

} // namespace tavelo::clap
