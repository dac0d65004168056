// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/lv2/MessageLoop.h"
#include "plugin/lv2/ParameterPorts.h"
#include "plugin/lv2/PortIndex.h"
#include "plugin/lv2/Uris.h"
#include "plugin/processor/PluginProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <array>
#include <memory>

namespace tavelo::lv2
{

/**
    One instance of the LV2 plug-in: the processor driven from LV2's ports. run() reads the
    control ports and the messages, then runs the processor on the host's output buffers
    (the input copied there first unless the host runs in place) and answers on the atom
    output; it allocates nothing and locks nothing. The enabled port is the bypass, from the
    first block: off, the input passes through unmodified.
*/
class Plugin
{
public:
    Plugin (double sampleRate, const LV2_Feature* const* features);

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t frames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    processor::TaveloProcessor& getProcessor() noexcept { return *processor; }
    ParameterPorts& getParameterPorts() noexcept { return parameterPorts; }

private:
    void readControlPorts() noexcept;
    void readMessages() noexcept;
    void readMessage (const LV2_Atom_Object& object) noexcept;
    void processAudio (uint32_t frames) noexcept;
    void writeMessages() noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    MessageLoop messageLoop{MessageLoop::Driver::pluginThread};

    const double sampleRate;
    const int maxBlockLength;
    const LV2_URID_Map map;
    const Uris uris;
    std::unique_ptr<processor::TaveloProcessor> processor;
    ParameterPorts parameterPorts;
    LV2_Atom_Forge forge;

    std::array<const float*, 2> inputs{};
    std::array<float*, 2> outputs{};
    std::array<const float*, numParameters> controls{};
    const LV2_Atom_Sequence* messagesIn = nullptr;
    LV2_Atom_Sequence* messagesOut = nullptr;
    float* latency = nullptr;
    const float* enabled = nullptr;
};

} // namespace tavelo::lv2
