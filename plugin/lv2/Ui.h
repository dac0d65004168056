// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/lv2/MessageLoop.h"
#include "plugin/lv2/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <memory>
#include <optional>

namespace tavelo::lv2
{

/**
    The editor as an LV2 UI, embedded in the host's X11 window (ui:parent). The host drives
    JUCE's message loop through the idle interface while it is open (the plug-in's own
    message thread rests meanwhile). A parameter whose value moved away from its control port
    (the editor, a restore, a patch:Set) is written to that port as a UI writes any control,
    so that the host's control, its automation and its saved port value follow; a port the
    host moves reaches the editor through port_event.
*/
class Ui final : private juce::Component,
                 private juce::ComponentListener,
                 private juce::Timer,
                 private juce::AudioProcessorListener
{
public:
    Ui (Plugin&, LV2UI_Widget parent, LV2UI_Write_Function, LV2UI_Controller, const LV2_URID_Map*, const LV2UI_Resize*,
        std::optional<float> scaleFactor);
    ~Ui() override;

    LV2UI_Widget widget() { return getWindowHandle(); }
    void portEvent (uint32_t port, uint32_t size, uint32_t protocol, const void* data);
    int hostResized (int width, int height);
    void idle();
    uint32_t getOptions (LV2_Options_Option*);
    uint32_t setOptions (const LV2_Options_Option*);

private:
    void resized() override;
    void paint (juce::Graphics&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void requestResize();
    float scale() const { return scaleFactor.value_or (1.0f); }

    MessageLoop eventLoop{MessageLoop::Driver::host};
    Plugin& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2_URID_Map* map;
    const LV2UI_Resize* resizeFeature;
    std::optional<float> scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostRequestedResize = false;
    // What was last written to each port: the value, and the port's value at the time.
    std::array<std::optional<std::pair<float, float>>, numParameters> written;
    // Port checks in a row that found every parameter at its port.
    int quietTicks = 0;
};

} // namespace tavelo::lv2
