// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A minimal VST3 host written against the SDK's interfaces alone, without JUCE: it loads a
// module the way Linux hosts do and talks to its classes directly. Every interface whose ID
// a test uses is included here, so that Vst3Module.cpp defines all of them.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavelo::test::vst3
{

using namespace Steinberg;

/** UTF-16 text from the SDK's structures as UTF-8. */
std::string toUtf8 (const char16* text);

/** The interface `I` of `object`, or null. */
template <class I>
IPtr<I> queryInterface (FUnknown* object)
{
    I* result = nullptr;
    if (object == nullptr || object->queryInterface (I::iid, reinterpret_cast<void**> (&result)) != kResultOk)
        return nullptr;
    return owned (result);
}

/** A module loaded as Linux hosts load one: dlopen the bundle's shared object, ModuleEntry with
    the library handle, then GetPluginFactory, handing the factory the host context if given;
    ModuleExit and dlclose on destruction. */
class Module
{
public:
    explicit Module (const std::string& bundlePath, FUnknown* hostContext = nullptr);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    /** Null if loading failed; see `error`. */
    IPluginFactory* factory() const { return pluginFactory.get(); }
    void* symbol (const char* name) const;

    std::string error;

private:
    void* library = nullptr;
    bool entered = false;
    IPtr<IPluginFactory> pluginFactory;
};

/** Base for objects the test host owns: counts references but is never deleted through them. */
template <class... Interfaces>
class HostObject : public Interfaces...
{
public:
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override { return --refCount; }

protected:
    std::atomic<uint32> refCount{1};
};

/** A growable in-memory IBStream. */
class MemoryStream : public HostObject<IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> content)
        : data (std::move (content))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    std::vector<char> data;

private:
    int64 position = 0;
};

/** The host's event loop as Linux plug-ins see it (IRunLoop): the plug-in registers its file
    descriptors and timers, and `runFor` services them on the calling thread. */
class RunLoop : public HostObject<Linux::IRunLoop>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;

    /** Services the registered descriptors and timers until `duration` has passed. */
    void runFor (std::chrono::milliseconds duration);

    /** Runs the loop until `done` holds, checking it every 20 ms; false on timeout. */
    bool runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout);

    size_t numEventHandlers() const { return handlers.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    std::multimap<int, Linux::IEventHandler*> handlers;
    std::vector<Timer> timers;
};

/** The host's side of an embedded view (IPlugFrame): hands out the run loop, and answers a
    resize request by calling `onResize` (when given) with the new size, then the view's onSize. */
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    explicit PlugFrame (RunLoop& loop, std::function<void (int width, int height)> onResize = {})
        : runLoop (loop)
        , resized (std::move (onResize))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return runLoop.queryInterface (iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        if (resized)
            resized (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

private:
    RunLoop& runLoop;
    std::function<void (int, int)> resized;
};

/** The host context handed to the factory and to each class: IHostApplication, the run loop
    (as JUCE-based and other Linux hosts offer it) and the controller's component handler. */
class HostApplication : public HostObject<Vst::IHostApplication, Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    RunLoop runLoop;
    /** False for a host that hands its run loop only to a view's frame, as the SDK describes:
        the plug-in then runs a message thread of its own while none of its views is open. */
    bool offersRunLoop = true;
};

/** One instance of an effect: its component and processor, and its controller, created,
    initialised and connected as a host does. */
class PluginInstance
{
public:
    PluginInstance (IPluginFactory& factory, HostApplication& host);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    /** True when every part was created and initialised; otherwise see `error`. */
    bool isValid() const { return error.empty(); }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IEditController> controller;
    std::string error;

private:
    IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false;
};

} // namespace tavelo::test::vst3
