// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tavelo::render::jobs
{

/** Runs functions that worker threads hand over on the thread that calls serve(): the
    plug-in is set up on the message thread, as hosts do, while it processes on the workers. */
class MainThreadCalls
{
public:
    /** Runs function on the serving thread and returns when it has run. */
    void call (const std::function<void()>& function);

    /** Serves calls until finish(); tick runs about five times a second in between. */
    void serve (const std::function<void()>& tick);

    void finish();

private:
    struct Request
    {
        const std::function<void()>* function;
        bool done = false;
    };

    std::mutex mutex;
    std::condition_variable wake, answered;
    std::deque<Request*> queue;
    bool finished = false;
};

} // namespace tavelo::render::jobs
