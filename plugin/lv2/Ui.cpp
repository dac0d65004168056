// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/lv2/Ui.h"

#include <lv2/atom/atom.h>

#include <cstring>

namespace tavelo::lv2
{

namespace
{

// How often the UI looks for parameters away from their ports: often for a second after one
// was, or after the editor moved one; at rest rarely, for the changes made on other threads
// (a restore, a patch:Set), which cannot wake it.
constexpr int portCheckHz = 30;
constexpr int restingPortCheckHz = 4;
constexpr int busyTicks = portCheckHz;

} // namespace

Ui::Ui (Plugin& p, LV2UI_Widget parent, LV2UI_Write_Function writeFunction, LV2UI_Controller c,
        const LV2_URID_Map* uridMap, const LV2UI_Resize* resize, std::optional<float> scale)
    : plugin (p)
    , write (writeFunction)
    , controller (c)
    , map (uridMap)
    , resizeFeature (resize)
    , scaleFactor (scale)
    , editor (p.getProcessor().createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    setSize (editor->getWidth(), editor->getHeight());
    addAndMakeVisible (*editor);
    setBroughtToFrontOnMouseClick (true);
    setOpaque (true);
    setVisible (false);
    addToDesktop (juce::ComponentPeer::windowRequiresSynchronousCoreGraphicsRendering, parent);
    editor->addComponentListener (this);
    setVisible (true);

    editor->setScaleFactor (this->scale());
    requestResize();
    p.getProcessor().addListener (this);
    startTimerHz (portCheckHz);
}

Ui::~Ui()
{
    plugin.getProcessor().removeListener (this);
    stopTimer();
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        plugin.getProcessor().editorBeingDeleted (editor.get());
    }
}

void Ui::portEvent (uint32_t port, uint32_t size, uint32_t protocol, const void* data)
{
    if (protocol != 0 || size != sizeof (float) || data == nullptr || port < irisPort ||
        port >= irisPort + numParameters)
        return;

    float value;
    std::memcpy (&value, data, sizeof value);
    const std::size_t parameter = port - irisPort;
    auto& ports = plugin.getParameterPorts();

    // The host moved its control: the editor shows it now rather than after the next block.
    // The value this UI wrote there, and the one the plug-in last read, change nothing.
    if (written[parameter].has_value() && juce::exactlyEqual (written[parameter]->first, value))
        return;
    if (juce::exactlyEqual (ports.lastPortValue (parameter), value))
        return;
    ports.setFromHost (parameter, value);
    ports.notifyListeners();
    // The host holds this value already: not written back before the plug-in reads the port.
    written[parameter] = std::pair (value, ports.lastPortValue (parameter));
}

int Ui::hostResized (int width, int height)
{
    const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
    setSize (width, height);
    return 0;
}

void Ui::idle()
{
    eventLoop.dispatchPending();
}

void Ui::resized()
{
    const juce::ScopedValueSetter<bool> scope (hostRequestedResize, true);
    if (editor != nullptr)
    {
        const auto area = editor->getLocalArea (this, getLocalBounds());
        editor->setBoundsConstrained ({area.getWidth(), area.getHeight()});
    }
}

void Ui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void Ui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (!hostRequestedResize && wasResized)
        requestResize();
}

void Ui::timerCallback()
{
    if (write == nullptr)
        return;

    // Once a change, unless the port moved meanwhile.
    auto& ports = plugin.getParameterPorts();
    bool anyAway = false;
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto value = ports.plainValue (i);
        const auto portValue = ports.lastPortValue (i);
        if (juce::exactlyEqual (value, portValue))
            continue;
        anyAway = true;
        auto& last = written[i];
        if (last.has_value() && juce::exactlyEqual (last->first, value) && juce::exactlyEqual (last->second, portValue))
            continue;
        last = std::pair (value, portValue);
        write (controller, portOfParameter (i), sizeof (float), 0, &value);
    }

    quietTicks = anyAway ? 0 : std::min (quietTicks + 1, busyTicks);
    if (quietTicks >= busyTicks && getTimerInterval() != 1000 / restingPortCheckHz)
        startTimerHz (restingPortCheckHz);
}

// Called on the thread that changed the value. On the message thread (the editor) it wakes the
// port check at once; elsewhere (the audio thread) it touches nothing, and the resting check
// finds the change.
void Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    if (!juce::MessageManager::existsAndIsCurrentThread() || getTimerInterval() == 1000 / portCheckHz)
        return;
    // The host's own values, told to the listeners, are at their ports already.
    auto& ports = plugin.getParameterPorts();
    bool anyAway = false;
    for (std::size_t i = 0; i < numParameters; ++i)
        anyAway = anyAway || !juce::exactlyEqual (ports.plainValue (i), ports.lastPortValue (i));
    if (!anyAway)
        return;
    quietTicks = 0;
    startTimerHz (portCheckHz);
}

void Ui::requestResize()
{
    if (editor == nullptr)
        return;

    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
        resizeFeature->ui_resize (resizeFeature->handle, bounds.getWidth(), bounds.getHeight());
    setSize (bounds.getWidth(), bounds.getHeight());
    repaint();
}

uint32_t Ui::getOptions (LV2_Options_Option* options)
{
    if (map == nullptr)
        return LV2_OPTIONS_ERR_UNKNOWN;
    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
    {
        if (o->context != LV2_OPTIONS_INSTANCE || o->subject != 0 || o->key != scaleKey || !scaleFactor.has_value())
            continue;
        o->type = floatType;
        o->size = sizeof (float);
        o->value = &*scaleFactor;
    }
    return LV2_OPTIONS_SUCCESS;
}

uint32_t Ui::setOptions (const LV2_Options_Option* options)
{
    if (map == nullptr)
        return LV2_OPTIONS_ERR_UNKNOWN;
    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
    {
        if (o->context != LV2_OPTIONS_INSTANCE || o->subject != 0 || o->key != scaleKey || o->type != floatType ||
            o->size != sizeof (float) || o->value == nullptr)
            continue;
        scaleFactor = *static_cast<const float*> (o->value);
        if (editor != nullptr)
        {
            editor->setScaleFactor (scale());
            requestResize();
        }
    }
    return LV2_OPTIONS_SUCCESS;
}

} // namespace tavelo::lv2
