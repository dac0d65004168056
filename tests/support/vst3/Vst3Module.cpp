// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/vst3/Vst3Module.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <thread>

namespace tavelo::test::vst3
{

// Loads a plug-in bundle, creates the first audio effect its factory can supply, and services the
// callbacks that the effect registers. A Module must outlive each PluginInstance made from its
// factory, because the code of those objects lives in the library it closes. HostApplication is
// the context passed to component and controller, and can lead them to its RunLoop, whose handlers
// are called only while runFor is running. Both constructors report failure as text in error, and
// ModuleExit and terminate are called only where the matching start succeeded.
std::string toUtf8 (const char16* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
    {
        char32_t c = *text;
        // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Looking at text[1] stays in bounds because the current unit is not the
        // terminator.
        if (c >= 0xd800 && c < 0xdc00 && text[1] >= 0xdc00 && text[1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (char32_t)(*++text - 0xdc00);

        // The value decides the length, from one to four bytes: 0xE9 takes the two-byte branch and
        // gives 0xC3 0xA9.
        if (c < 0x80)
            out += (char)c;
        else if (c < 0x800)
            out += {(char)(0xc0 | (c >> 6)), (char)(0x80 | (c & 0x3f))};
        else if (c < 0x10000)
            out += {(char)(0xe0 | (c >> 12)), (char)(0x80 | ((c >> 6) & 0x3f)), (char)(0x80 | (c & 0x3f))};
        else
            out += {(char)(0xf0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3f)), (char)(0x80 | ((c >> 6) & 0x3f)),
                    (char)(0x80 | (c & 0x3f))};
    }
    return out;
}

//==============================================================================
Module::Module (const std::string& bundlePath, FUnknown* hostContext)
{
    // "/tmp/Foo.vst3" gives "Foo" and so "/tmp/Foo.vst3/Contents/x86_64-linux/Foo.so". The path
    // must not end in a slash, or the name comes out empty.
    auto name = bundlePath.substr (bundlePath.find_last_of ('/') + 1);
    name = name.substr (0, name.rfind (".vst3"));
    const auto libraryPath = bundlePath + "/Contents/x86_64-linux/" + name + ".so";

    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not later in the middle
    // of a call. RTLD_LOCAL keeps the plug-in's symbols from satisfying libraries loaded after it.
    library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = std::string ("dlopen failed: ") + dlerror();
        return;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory*(PLUGIN_API*)();
    auto entry = reinterpret_cast<EntryFunction> (symbol ("ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (symbol ("GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr)
    {
        error = "ModuleEntry or GetPluginFactory is not exported";
        return;
    }

    // The result is kept because it decides whether the destructor calls ModuleExit.
    entered = entry (library);
    if (!entered)
    {
        error = "ModuleEntry returned false";
        return;
    }

    // The factory arrives with a reference already counted for the caller; owned adopts it without
    // adding another.
    pluginFactory = owned (getFactory());
    if (pluginFactory == nullptr)
    {
        error = "GetPluginFactory returned null";
        return;
    }

    // Only IPluginFactory3 can take a host context. An older factory is left without one, and that
    // is no error.
    if (hostContext != nullptr)
        if (auto factory3 = queryInterface<IPluginFactory3> (pluginFactory.get()))
            factory3->setHostContext (hostContext);
}

Module::~Module()
{
    // The factory must be released while its code is still loaded and before ModuleExit, so it
    // cannot wait for the member's own destructor.
    pluginFactory = nullptr;

    if (entered)
        if (auto exit = reinterpret_cast<bool (*)()> (symbol ("ModuleExit")))
            exit();

    if (library != nullptr)
        dlclose (library);
}

void* Module::symbol (const char* name) const
{
    // With glibc a null handle is RTLD_DEFAULT, which would search the whole program and could
    // find another library's function.
    return library != nullptr ? dlsym (library, name) : nullptr;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A seek may have left the position past the end, so the remainder is held at zero or more,
    // which also keeps the clamp's bounds in order. With 10 bytes of data and the position at 8, a
    // request for 4 reads 2. A short read still returns kResultOk, so callers must look at
    // numBytesRead.
    const auto available = std::max<int64> (0, (int64)data.size() - position);
    const auto n = (int32)std::clamp<int64> (numBytes, 0, available);
    if (n > 0)
        std::memcpy (buffer, data.data() + position, (size_t)n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = n;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // Writing past the end grows the data, and a gap left by a seek is filled with zeros: 3 bytes
    // written at position 6 of a 4-byte stream make it 9 long. Writing inside the data overwrites
    // it without shortening it.
    if ((size_t)position + (size_t)numBytes > data.size())
        data.resize ((size_t)position + (size_t)numBytes);
    std::memcpy (data.data() + position, buffer, (size_t)numBytes);
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    // A mode other than set or current counts from the end: with 10 bytes, an offset of -4 leads
    // to 6. A target before the start is refused and leaves the position as it was.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64)data.size();
    if (base + pos < 0)
        return kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API RunLoop::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // Several handlers may share a descriptor. The pointer is stored without taking a reference,
    // so the handler must stay alive until it is unregistered.
    handlers.emplace (fd, handler);
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Removes the handler from every descriptor it was registered for. erase returns the next
    // valid iterator, so the loop must not advance as well.
    for (auto it = handlers.begin(); it != handlers.end();)
        it = it->second == handler ? handlers.erase (it) : std::next (it);
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A timer with a zero interval would always be due, and runFor would never wait.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    const auto interval = std::chrono::milliseconds (milliseconds);
    timers.push_back ({handler, interval, Clock::now() + interval});
    return kResultTrue;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

// Each pass waits for a descriptor, the next timer or the end, then calls descriptor handlers
// before timers. The end is checked only between passes, so a slow callback can make the call
// overrun.
void RunLoop::runFor (std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end; now = Clock::now())
    {
        auto wakeUp = end;
        for (const auto& t : timers)
            wakeUp = std::min (wakeUp, t.due);

        // Handlers may come and go inside callbacks, so work from a copy and recheck each one.
        const auto registered = handlers;
        std::vector<pollfd> fds;
        // The multimap is sorted by descriptor, so comparing with the last entry is enough to list
        // each one once: 5, 5, 8 becomes 5, 8.
        for (const auto& [fd, handler] : registered)
            if (fds.empty() || fds.back().fd != fd)
                fds.push_back ({fd, POLLIN, 0});

        // Rounded up: a wait rounded down to nothing would spin through the last millisecond.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds> (wakeUp - now).count();
        // An overdue timer makes the timeout negative, which poll would take as a wait without
        // limit, hence the floor of zero.
        if (fds.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (std::max<long long> (0, timeout)));
        else if (poll (fds.data(), fds.size(), (int)std::max<long long> (0, timeout)) > 0)
        {
            for (const auto& p : fds)
            {
                // poll reports hang-ups and errors unasked. They are passed on too, since
                // otherwise they would end each wait at once without any handler hearing of them.
                if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                // These iterators point into the copy, so they stay valid when a callback changes
                // the live map. A handler added meanwhile waits for the next pass.
                const auto [first, last] = registered.equal_range (p.fd);
                for (auto it = first; it != last; ++it)
                {
                    const auto current = handlers.equal_range (p.fd);
                    if (std::any_of (current.first, current.second, [&] (auto& h) { return h.second == it->second; }))
                        it->second->onFDIsSet (p.fd);
                }
            }
        }

        // Read after the descriptor handlers, so timers that fell due while those ran are served
        // in this pass.
        const auto due = Clock::now();
        const auto pending = timers;
        for (const auto& t : pending)
        {
            if (t.due > due)
                continue;
            auto current =
                std::find_if (timers.begin(), timers.end(), [&] (const Timer& x) { return x.handler == t.handler; });
            if (current == timers.end())
                continue;
            // Rescheduled before the call, because onTimer may change the list and invalidate
            // current. Counting from now drops missed ticks: a 10 ms timer due at 100 and served
            // at 145 fires once and is next due at 155.
            current->due = due + current->interval;
            t.handler->onTimer();
        }
    }
}

bool RunLoop::runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // The condition is tested before the time, so one that already holds succeeds even with a zero
    // timeout. Time is checked between 20 ms slices, so a 50 ms timeout gives up at about 60 ms.
    const auto end = Clock::now() + timeout;
    while (!done())
    {
        if (Clock::now() >= end)
            return false;
        runFor (std::chrono::milliseconds (20));
    }
    return true;
}

//==============================================================================
tresult PLUGIN_API HostApplication::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }
    // With two interface bases, each has its own address within the object; the cast must come
    // before the pointer is stored as void*.
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
    {
        addRef();
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }
    if (offersRunLoop && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        return runLoop.queryInterface (iid, obj);

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    // The array includes its terminator, so 17 units are copied, well within the 128 of String128.
    const char16 hostName[] = u"Tavelo test host";
    std::copy (std::begin (hostName), std::end (hostName), name);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kResultFalse;
}

//==============================================================================
PluginInstance::PluginInstance (IPluginFactory& factory, HostApplication& host)
{
    // HostApplication inherits FUnknown twice, so the conversion has to name one of the two paths.
    FUnknown* context = static_cast<Vst::IHostApplication*> (&host);

    // Stops at the first audio class that can be created; one that fails to create is passed over
    // for the next.
    for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
    {
        PClassInfo info{};
        if (factory.getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        Vst::IComponent* created = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&created)) == kResultOk)
            component = owned (created);
    }
    if (component == nullptr)
    {
        error = "no audio component could be created";
        return;
    }
    if (component->initialize (context) != kResultOk)
    {
        error = "IComponent::initialize failed";
        return;
    }
    componentInitialised = true;
    processor = queryInterface<Vst::IAudioProcessor> (component.get());

    TUID controllerId{};
    Vst::IEditController* createdController = nullptr;
    if (component->getControllerClassId (controllerId) != kResultOk ||
        factory.createInstance (controllerId, Vst::IEditController::iid,
                                reinterpret_cast<void**> (&createdController)) != kResultOk)
    {
        error = "the component's controller could not be created";
        return;
    }
    controller = owned (createdController);
    if (controller->initialize (context) != kResultOk)
    {
        error = "IEditController::initialize failed";
        return;
    }
    controllerInitialised = true;
    controller->setComponentHandler (&host);

    // Connected only if both sides offer a connection point, and then in both directions, so that
    // either can send messages to the other.
    componentConnection = queryInterface<Vst::IConnectionPoint> (component.get());
    controllerConnection = queryInterface<Vst::IConnectionPoint> (controller.get());
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection.get());
        controllerConnection->connect (componentConnection.get());
    }

    // The controller learns the component's state, as after a project load.
    MemoryStream state;
    component->getState (&state);
    // getState leaves the position after the last byte written; without the rewind the controller
    // would read nothing.
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState (&state);
}

PluginInstance::~PluginInstance()
{
    // Teardown runs against the order of construction: the two halves are parted and the host's
    // handler withdrawn while both are still alive, and the controller terminates before the
    // component.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }
    if (controller != nullptr)
        controller->setComponentHandler (nullptr);
    if (controllerInitialised)
        controller->terminate();
    if (componentInitialised)
        component->terminate();

    // The remaining references go before the component's own, so the component is the last to be
    // let go.
    componentConnection = nullptr;
    controllerConnection = nullptr;
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
}

} // namespace tavelo::test::vst3
