// SPDX-License-Identifier: AGPL-3.0-or-later
// The module's entry point: JUCE and the plug-in's message thread live from the host's first
// init to its last deinit, and the factory makes instances of the one plug-in.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/clap/Plugin.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <cstring>
#include <mutex>

namespace
{

/** JUCE set up, and the message thread JUCE's Linux clients run when a host drives no loop. */
struct Module
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
};

std::mutex moduleMutex;
int moduleUsers = 0;
std::unique_ptr<Module> module;

const clap_plugin_factory_t factory = {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    { return index == 0 ? &tavelo::clap::Plugin::descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        if (module == nullptr || id == nullptr || std::strcmp (id, tavelo::clap::Plugin::descriptor.id) != 0 ||
            host == nullptr || !clap_version_is_compatible (host->clap_version))
            return nullptr;
        return tavelo::clap::Plugin::create (host);
    }};

bool init (const char*)
{
    const std::scoped_lock lock (moduleMutex);
    if (moduleUsers++ == 0)
        module = std::make_unique<Module>();
    return true;
}

void deinit()
{
    const std::scoped_lock lock (moduleMutex);
    if (moduleUsers > 0 && --moduleUsers == 0)
        module.reset();
}

const void* getFactory (const char* id)
{
    return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, init, deinit, getFactory};
