#pragma once

#include "FileError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tamsel {

// Appends received bytes to a file exactly as they came. The caller only copies bytes into a
// buffer; a writer thread writes them out at least once per `flushEvery`, sooner when much is
// waiting, and all of it when the log closes. The file is opened for append and never
// truncated.
//
// A failed write ends logging: OnFailure runs once, on the writer thread, and later bytes are
// dropped. The caller goes on as before.
class ReceiveLog {
public:
    using FailureHandler = std::function<void(const FileError&)>;

    // Opens (or creates) `path`; raises FileError.
    ReceiveLog(std::string path, FailureHandler onFailure,
               std::chrono::milliseconds flushEvery = std::chrono::seconds(1));
    // Writes what is left, then closes the file.
    ~ReceiveLog();
    ReceiveLog(const ReceiveLog&) = delete;
    ReceiveLog& operator=(const ReceiveLog&) = delete;

    void Append(std::string_view bytes);
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }
    const std::string& Path() const { return m_path; }

private:
    // Above this many waiting bytes the writer is woken at once.
    static constexpr std::size_t kWakeAt = 256 * 1024;

    void Run();
    bool WriteOut(const std::string& bytes);

    std::string m_path;
    FailureHandler m_onFailure;
    std::chrono::milliseconds m_flushEvery;
    int m_fd = -1;
    std::atomic<bool> m_failed{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending; // guarded by m_mutex
    bool m_stop = false;   // guarded by m_mutex
    std::thread m_writer;
};

} // namespace tamsel
