// SPDX-License-Identifier: AGPL-3.0-or-later
// A VST3 module from another maker: one effect class, "Other Echo" by "Elsewhere Audio",
// whose component starts and reports no buses. The renderer's tests offer it to
// tavelo-render as a real VST3 binary that is not Tavelo.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include <initializer_list>

#include <atomic>

using namespace Steinberg;

namespace
{

// Gives a host a loadable module with one effect class that does no audio work. GetPluginFactory
// hands out a single static Factory. A host reads the class's description there and passes
// otherEchoId to createInstance to get an OtherEcho. The factory ignores reference counts, while a
// component counts its own and deletes itself at zero. The component accepts being started and
// stopped but offers no audio processor interface.
DECLARE_UID (otherEchoId, 0x0e15e3e1, 0x7e4a4d31, 0x9c0ffee0, 0x5eed0001)

bool isOneOf (const TUID iid, std::initializer_list<const TUID*> ids)
{
    for (const auto* id : ids)
        if (FUnknownPrivate::iidEqual (iid, *id))
            return true;
    return false;
}

class OtherEcho final : public Vst::IComponent
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // IComponent derives from IPluginBase and that from FUnknown, so the one pointer serves
        // all three ids. An id outside this list, such as IAudioProcessor's, gets null and
        // kNoInterface.
        if (isOneOf (iid, {&FUnknown_iid, &IPluginBase_iid, &Vst::IComponent_iid}))
        {
            // The caller receives a reference of its own and must release it.
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because the member is gone after the delete. The atomic
        // decrement also lets just one of several releasing threads see zero.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
    tresult PLUGIN_API getControllerClassId (TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode (Vst::IoMode) override { return kResultOk; }
    // With zero buses no index is valid, so getBusInfo and activateBus refuse whatever they are
    // given.
    int32 PLUGIN_API getBusCount (Vst::MediaType, Vst::BusDirection) override { return 0; }
    tresult PLUGIN_API getBusInfo (Vst::MediaType, Vst::BusDirection, int32, Vst::BusInfo&) override
    {
        return kInvalidArgument;
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (Vst::MediaType, Vst::BusDirection, int32, TBool) override
    {
        return kInvalidArgument;
    }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) override { return kResultOk; }

private:
    // Starts at one for the creator's own reference, which createInstance gives back.
    std::atomic<uint32> references{1};
};

class Factory final : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (isOneOf (iid, {&FUnknown_iid, &IPluginFactory_iid}))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // The factory is a static object that must not be deleted, so the count is a constant and
    // queryInterface need not raise it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("Elsewhere Audio", "", "", PFactoryInfo::kNoFlags);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo (otherEchoId, PClassInfo::kManyInstances, kVstAudioEffectClass, "Other Echo");
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        if (!FUnknownPrivate::iidEqual (cid, otherEchoId))
            return kNoInterface;

        auto* echo = new OtherEcho();
        const auto result = echo->queryInterface (iid, obj);
        // Drops the creator's reference. On success the count went 1, 2 and is now 1, held by the
        // caller; if the interface was refused it goes from 1 to 0 and the component deletes
        // itself, with obj left null.
        echo->release();
        return result;
    }
};

} // namespace

extern "C"
{
    // The module's entry points, as a VST3 host looks them up.
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*);
    SMTG_EXPORT_SYMBOL bool ModuleExit();

    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        // Built on the first call; later calls return the same factory.
        static Factory factory;
        return &factory;
    }

    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
    {
        return true;
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
}
