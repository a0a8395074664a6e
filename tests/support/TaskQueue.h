// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tamsel::test {

// Stands in for the GUI thread's event queue: the port's event thread posts, the test thread
// runs the tasks in order while it waits for something to happen.
class TaskQueue {
public:
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_posted.notify_all();
    }

    auto Dispatcher() {
        return [this](std::function<void()> task) { Post(std::move(task)); };
    }

    // Runs tasks until `done` holds or the time is up; returns `done()`.
    template <class Pred>
    bool RunUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_posted.wait_until(lock, deadline, [&] { return !m_tasks.empty(); })) return done();
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }

    // Runs whatever is queued now and whatever arrives within `quiet`.
    void RunFor(std::chrono::milliseconds quiet) {
        RunUntil([] { return false; }, quiet);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace tamsel::test
