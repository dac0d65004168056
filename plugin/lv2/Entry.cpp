// SPDX-License-Identifier: AGPL-3.0-or-later
// The library's two entry points: the plug-in's descriptor and its UI's.
#include "plugin/lv2/MessageLoop.h"
#include "plugin/lv2/Plugin.h"
#include "plugin/lv2/Ui.h"
#include "tavelo/Identity.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <string>

namespace
{

using tavelo::lv2::Plugin;
using tavelo::lv2::Ui;

// Walks the host's null-terminated feature list and returns the data of the first entry with this
// URI. A null list is accepted. Null comes back both for an absent feature and for one that
// carries no data, so callers cannot tell the two apart.
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// Kept for the library's lifetime because uiDescriptor stores its c_str() pointer. It must stay
// above uiDescriptor: globals of one file are initialised in the order they are written.
const std::string uiUri = std::string (tavelo::identity::lv2Uri) + ":UI";

const LV2_State_Interface stateInterface{
    [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
        const LV2_Feature* const*) { return static_cast<Plugin*> (instance)->save (store, handle); },
    [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
        const LV2_Feature* const*) { return static_cast<Plugin*> (instance)->restore (retrieve, handle); }};

// The host's C calls become calls on one Plugin: instantiate creates it and hands it out as the
// LV2_Handle, the other callbacks cast that handle back, and cleanup deletes it. Deactivating does
// nothing, since activate prepares the processor again.
const LV2_Descriptor pluginDescriptor{
    tavelo::identity::lv2Uri,
    [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        // Written as a negation so that NaN is refused along with zero and negative rates.
        if (!(sampleRate > 0.0))
            return nullptr;
        return new Plugin (sampleRate, features);
    },
    [] (LV2_Handle instance, uint32_t port, void* data) { static_cast<Plugin*> (instance)->connect (port, data); },
    [] (LV2_Handle instance) { static_cast<Plugin*> (instance)->activate(); },
    [] (LV2_Handle instance, uint32_t frames) { static_cast<Plugin*> (instance)->run (frames); },
    [] (LV2_Handle) {},
    [] (LV2_Handle instance) { delete static_cast<Plugin*> (instance); },
    [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; }};

// Looks up the scale factor in the host's options. Option keys are numbers the host's map gives to
// URIs, so without a map nothing can be recognised and the result is empty.
std::optional<float> scaleFactorOf (const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr)
        return std::nullopt;
    const auto key = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);
    // A zero key ends the list. Type and size are both checked before the value is read as a
    // float.
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == key && o->type == floatType && o->size == sizeof (float) && o->value != nullptr)
            return *static_cast<const float*> (o->value);
    return std::nullopt;
}

// The handle field is null because one table serves every UI: the host passes the UI's own handle
// in the call.
LV2UI_Resize uiResize{nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
                      { return static_cast<Ui*> (handle)->hostResized (width, height); }};

// Returning 0 tells the host that the UI is still open and wants further idle calls.
LV2UI_Idle_Interface uiIdle{[] (LV2UI_Handle handle)
                            {
                                static_cast<Ui*> (handle)->idle();
                                return 0;
                            }};

LV2_Options_Interface uiOptions{[] (LV2_Handle handle, LV2_Options_Option* options)
                                { return static_cast<Ui*> (handle)->getOptions (options); },
                                [] (LV2_Handle handle, const LV2_Options_Option* options)
                                { return static_cast<Ui*> (handle)->setOptions (options); }};

const LV2UI_Descriptor uiDescriptor{
    uiUri.c_str(),
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        // The host's event loop drives JUCE's while the UI exists; made before anything of JUCE's.
        const tavelo::lv2::MessageLoop eventLoop (tavelo::lv2::MessageLoop::Driver::host);
        // Instance access yields the handle that pluginDescriptor's instantiate returned, so it is
        // a Plugin pointer. The UI therefore works directly on the running instance, in the same
        // process.
        auto* plugin = static_cast<Plugin*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));
        if (plugin == nullptr || parent == nullptr || widget == nullptr)
            return nullptr;
        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
        // The map, the resize feature and the scale factor may each be missing; only the plug-in,
        // the parent and the widget slot are required above.
        auto* ui = new Ui (*plugin, parent, write, controller, map,
                           static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                           scaleFactorOf (map, options));
        *widget = ui->widget();
        return ui;
    },
    [] (LV2UI_Handle ui)
    {
        // A local declared before the delete, so the hold on the host-driven loop is released only
        // after the Ui is destroyed.
        const tavelo::lv2::MessageLoop eventLoop (tavelo::lv2::MessageLoop::Driver::host);
        delete static_cast<Ui*> (ui);
    },
    [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
    { static_cast<Ui*> (ui)->portEvent (port, size, protocol, data); },
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &uiIdle;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &uiResize;
        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &uiOptions;
        return nullptr;
    }};

} // namespace

// Hosts count the index up from 0 until they get null, so index 1 ends the list after the one
// plug-in.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &pluginDescriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &uiDescriptor : nullptr;
}
