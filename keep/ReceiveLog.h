// SPDX-License-Identifier: GPL-3.0-or-later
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

// Appends received bytes to a file exactly as they came. Append only copies the bytes into a
// buffer; a writer thread writes the buffer out at least once per `flushEvery`, sooner when more
// than kWakeAt bytes are waiting, and writes what is left when the log closes. The file is opened
// for append and never truncated.
//
// The writer never blocks in write(): when the file cannot take more (a FIFO whose reader stops
// reading), it waits in poll(), which closing interrupts. Closing waits at most kCloseGrace for
// the waiting bytes to be written.
//
// Logging ends when a write or the final close fails, when more than `pendingLimit` bytes are
// waiting for a file that takes them too slowly or not at all, or when bytes are still waiting
// once kCloseGrace is over. OnFailure then runs once, on the writer thread; bytes appended later
// are dropped and the buffer is freed. Append reports no error either way, so the caller needs
// no error path; Failed() tells whether logging has ended.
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
    // When all of `writing` is in the file, swaps in the bytes appended since. Returns whether
    // closing was asked for (stop) and whether the pending limit was passed (overflow).
    Taken Take(std::string& writing, std::size_t& done);
    // Frees the buffer and closes the file.
    void Finish();
    // Writes from bytes[done] on until all is written or the file cannot take more for now.
    // Returns 0, or the errno of a failed write.
    int WriteSome(const std::string& bytes, std::size_t& done);
    // Sleeps until Wake() is called, `timeout` passes, or (when `blocked`) the file can take
    // bytes again.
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
