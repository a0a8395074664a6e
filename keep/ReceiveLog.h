#pragma once

#include "keep/FileError.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace tamsel {

// Appends received bytes to a file exactly as they came. The caller only copies bytes into a
// buffer; a writer thread writes them out at least once per `flushEvery`, sooner when much is
// waiting, and what is left when the log closes. The file is opened for append and never
// truncated.
//
// The writer never blocks in write(): a FIFO whose reader stops reading makes it wait in
// poll(), which closing interrupts. Closing gives waiting bytes a short grace to go out.
//
// Logging ends when a write or the final close fails, when the file takes nothing while
// `pendingLimit` bytes pile up, or when bytes are still waiting at the end of the close grace.
// OnFailure then runs once, on the writer thread; later bytes are dropped and the buffer is
// freed. The caller goes on as before.
class ReceiveLog {
public:
    using FailureHandler = std::function<void(const FileError&)>;

    static constexpr std::size_t kPendingLimit = 32 * 1024 * 1024;

    // Opens (or creates) `path`; raises FileError.
    ReceiveLog(std::string path, FailureHandler onFailure,
               std::chrono::milliseconds flushEvery = std::chrono::seconds(1),
               std::size_t pendingLimit = kPendingLimit);
    // Writes what is left (within the close grace), then closes the file.
    ~ReceiveLog();
    ReceiveLog(const ReceiveLog&) = delete;
    ReceiveLog& operator=(const ReceiveLog&) = delete;

    void Append(std::string_view bytes);
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }
    const std::string& Path() const { return m_path; }
    // Whether `path` names the file this log writes (by any name or link).
    bool Writes(const std::string& path) const;

private:
    using Clock = std::chrono::steady_clock;
    // Above this many waiting bytes the writer is woken at once.
    static constexpr std::size_t kWakeAt = 256 * 1024;
    // How long closing waits for a file that does not take bytes.
    static constexpr std::chrono::milliseconds kCloseGrace{1500};

    struct Taken {
        bool stop;
        bool overflow;
    };

    void Run();
    // Once `writing` is all written, swaps the pending bytes in; says whether to close or give up.
    Taken Take(std::string& writing, std::size_t& done);
    // Frees the buffer and closes the file.
    void Finish();
    // Writes from bytes[done] on until all is written or the file would block; 0 or an errno.
    int WriteSome(const std::string& bytes, std::size_t& done);
    // Sleeps until the file takes bytes (if `blocked`), a wake-up, or `timeout`.
    void Wait(bool blocked, std::chrono::milliseconds timeout);
    void Wake();
    void Fail(const char* doing, int error);

    std::string m_path;
    FailureHandler m_onFailure;
    std::chrono::milliseconds m_flushEvery;
    std::size_t m_pendingLimit;
    int m_fd = -1;      // closed by the writer when it ends
    dev_t m_device = 0; // the file's identity, taken at open
    ino_t m_inode = 0;
    int m_wakeFd = -1; // eventfd: Append and closing wake the writer through it
    std::atomic<bool> m_failed{false};

    std::mutex m_mutex;
    std::string m_pending;      // guarded by m_mutex
    std::size_t m_inFlight = 0; // guarded by m_mutex: bytes the writer holds, not yet written
    bool m_overflow = false;    // guarded by m_mutex
    bool m_stop = false;        // guarded by m_mutex
    std::thread m_writer;
};

} // namespace tamsel
