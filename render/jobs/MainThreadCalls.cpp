// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/jobs/MainThreadCalls.h"

#include <chrono>

namespace tavelo::render::jobs
{

// Passes functions to the serving thread through a queue of pointers to requests on the callers'
// stacks. A caller sleeps until its request is marked done, which keeps the request and its
// function alive meanwhile. One mutex guards the queue and the flags; it is released while a
// function or the tick runs, so other workers can queue.
void MainThreadCalls::call (const std::function<void()>& function)
{
    std::unique_lock lock (mutex);
    Request request{&function};
    queue.push_back (&request);
    wake.notify_all();
    answered.wait (lock, [&] { return request.done; });
}

void MainThreadCalls::serve (const std::function<void()>& tick)
{
    std::unique_lock lock (mutex);
    while (true)
    {
        wake.wait_for (lock, std::chrono::milliseconds (200), [this] { return !queue.empty() || finished; });
        while (!queue.empty())
        {
            auto* request = queue.front();
            queue.pop_front();
            lock.unlock();
            (*request->function)();
            lock.lock();
            request->done = true;
            answered.notify_all();
        }
        // Tested only when the queue is empty, so calls queued before finish() still run.
        if (finished)
            return;
        lock.unlock();
        tick();
        lock.lock();
    }
}

void MainThreadCalls::finish()
{
    const std::scoped_lock lock (mutex);
    finished = true;
    wake.notify_all();
}

} // namespace tavelo::render::jobs
