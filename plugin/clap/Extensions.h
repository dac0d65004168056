// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/plugin.h>
#include <clap/string-sizes.h>

// Two extensions of CLAP 1.1 that the header subset Debian ships lacks, declared here as the
// CLAP headers declare them (same names, ids and layouts): the tail, so a host keeps running
// the plug-in for its 107 ms of echoes after the input stops, and the port configurations, so
// a host can offer a mono input.
extern "C"
{

    static constexpr const char CLAP_EXT_TAIL[] = "clap.tail";

    typedef struct clap_plugin_tail
    {
        // The tail in frames; [main-thread, audio-thread]
        uint32_t (*get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;

    static constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

    typedef struct clap_audio_ports_config
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];
        uint32_t input_port_count;
        uint32_t output_port_count;
        bool has_main_input;
        uint32_t main_input_channel_count;
        const char* main_input_port_type;
        bool has_main_output;
        uint32_t main_output_channel_count;
        const char* main_output_port_type;
    } clap_audio_ports_config_t;

    typedef struct clap_plugin_audio_ports_config
    {
        uint32_t (*count) (const clap_plugin_t* plugin);
        bool (*get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
        bool (*select) (const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;
}
