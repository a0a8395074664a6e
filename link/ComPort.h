// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/ComError.h"
#include "link/LineRate.h"
#include "link/ModemLines.h"
#include "link/ModemWatch.h"
#include "link/NetLink.h"
#include "link/RateTable.h"
#include "net/NetAddress.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tamsel {

class RxFilter;
class RxHandoff;

// One serial port: a local device, or one on another machine named rfc2217://HOST:PORT (telnet
// with COM port control, RFC 2217) or tcp://HOST:PORT (raw bytes; no rate or lines to set). The
// port: raw 8N1 at any rate from kLowestRate to kHighestRate, no flow control, DTR off, RTS on
// only while sending. While open, an event thread drains the device into a bounded input queue and tells the
// GUI thread about waiting bytes as OnRxChar(count), one call at a time (RxHandoff.h tells how).
//
// All members are called on one thread, the GUI thread. The event thread reaches it only
// through the dispatcher, which must queue each task and run it later on that thread. Tasks
// may outlive the port: every task checks its connection's closing flag, which Close() (also
// run by the destructor) sets, before it touches the port, so a late task does nothing.
class TComPort {
public:
    using GuiDispatcher = std::function<void(std::function<void()>)>;

    explicit TComPort(GuiDispatcher toGuiThread,
                      std::unique_ptr<ModemLines> modemLines = std::make_unique<SystemModemLines>(),
                      std::unique_ptr<LineRate> lineRate = std::make_unique<SystemLineRate>());
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    const std::string& Port() const { return m_port; }
    void SetPort(std::string deviceName) { m_port = std::move(deviceName); }

    int BitsPerSecond() const { return m_bitsPerSecond; }
    // Applies at once while open. Raises "SetCommState function failed" for a rate outside
    // kLowestRate..kHighestRate, or when the driver refuses the rate or sets one more than 2 %
    // off (the detail names both); the line then goes back to its previous rate.
    void SetBitsPerSecond(int bitsPerSecond);
    void SetBaudRate(TBaudRate rate) { SetBitsPerSecond(tamsel::BitsPerSecond(rate)); }

    bool Connected() const { return m_rx != nullptr; }

    // Does nothing when open. Any failure releases the device and leaves the port closed. A network
    // port connects within kConnectLimit (net/Connect.h), calling OnConnectWait meanwhile; Close()
    // from there cancels (ECANCELED), a nested Open() raises EALREADY.
    void Open();
    // Open() is waiting for a server (to connect, or to confirm the rate).
    bool Opening() const { return m_opening; }
    // Does nothing when closed. Stops the event thread, joins it, then releases the device;
    // what the input queue held is dropped. Safe from inside OnRxChar, from inside
    // OnWriteWait (the write then ends) and while a notification is still queued.
    void Close();

    // Bytes waiting in the input queue.
    std::size_t InputCount() const;
    // At most `count` bytes from the input queue, in arrival order; never waits and never
    // touches the device.
    std::string Read(std::size_t count);
    // When the event thread took from the device the first byte returned by the latest Read()
    // that returned bytes (the clock's epoch until then).
    std::chrono::system_clock::time_point ReadArrival() const { return m_readArrival; }

    // Sends all bytes, or until the write time limit passes or OnWriteWait cancels; returns how
    // many went out. Waiting for the device, it calls OnWriteWait when set (the window runs its
    // event loop there), otherwise it sleeps in poll(). Not re-entrant: a Write from inside
    // OnWriteWait raises "WriteFile function failed" with EBUSY.
    std::size_t Write(std::string_view bytes);

    // Called while a write waits for the device, with the bytes of this write accepted so far:
    // returns after at most `slice`, false to cancel the write.
    std::function<bool(std::size_t sent, std::chrono::milliseconds slice)> OnWriteWait;

    // Called while Open() or a rate change waits for a server: returns after at most `slice`,
    // false to give up. Without it the wait sleeps.
    std::function<bool(std::chrono::milliseconds slice)> OnConnectWait;
    // How long a rate change waits for the server's answer before it fails.
    static constexpr std::chrono::seconds kAnswerLimit{2};
    // What the status should add for a network port while open (the rate list does not apply,
    // the line state is unknown, errors the server reported); empty otherwise.
    std::string StatusNote() const;
    // False while open on a raw TCP port: no rate is set anywhere.
    bool RateApplies() const;

    // Write time limit: WriteTotalMultiplier ms per byte plus WriteTotalConstant ms.
    int WriteTotalMultiplier = 200;
    int WriteTotalConstant = 2000;
    // Size of the input queue, read by Open(). When it is full the event thread stops reading
    // until Read() makes room: the device is held back, nothing is lost.
    std::size_t InputQueueLimit = std::size_t{4} << 20;

    // Called with the bytes waiting in the input queue, at most kMaxRxCount: one call's work
    // stays small however far the window has fallen behind, and the rest follows at once.
    std::function<void(int count)> OnRxChar;
    static constexpr std::size_t kMaxRxCount = 64 * 1024;
    // The line was lost (device unplugged, read failed, OnRxChar raised): the port is already
    // closed when this runs, outside any OnRxChar call. Runs at most once per open, and only
    // after every byte read before the loss was offered to OnRxChar.
    std::function<void(std::exception_ptr failure)> OnLinkLost;

    // --- Modem lines (ComPortLines.cpp). A port without them (a pty) takes every call and
    // does nothing; HasModemLines() tells the window so.
    bool HasModemLines() const { return m_hasModemLines; }
    bool Dtr() const { return m_dtr; }
    // Kept across opens; applied at once while open. Raise "SetCommState function failed".
    void SetDtr(bool on);
    // RTS held on or off; none: raised only while sending (the default).
    std::optional<bool> RtsChoice() const { return m_rtsChoice; }
    void SetRtsChoice(std::optional<bool> on);
    enum class Reset { DtrPulse, Esp32 };
    // Resets the board on the line through DTR/RTS (blocks for the sequence, a few tenths of
    // a second), then puts both lines back as they were chosen.
    void ResetDevice(Reset how);
    // "SetCommState function failed" when the driver refuses.
    void SendBreak();
    // The TIOCM_* bits last reported, and the call after each change of CTS, DSR, DCD or RI.
    int ModemLineBits() const { return m_lineBits; }
    std::function<void(int bits)> OnModemLines;

    // The event thread's name, as top -H, perf and /proc/PID/task/*/comm show it.
    static constexpr const char* kEventThreadName = "tamsel serial";

private:
    void OpenNetwork();
    void AttachNetLink(int fd, const NetAddress& address);
    void StartReading(int fd, std::shared_ptr<RxFilter> filter);
    void LinkLost(std::exception_ptr failure);
    void ApplyNetRate(int bitsPerSecond) const;
    void WaitForAnswer(const std::function<bool(const NetLink::Answers&)>& answered,
                       const std::string& what) const;
    bool WaitForServer(std::chrono::milliseconds slice) const;
    ModemLines& Lines() const;
    void ApplyLineSettings(int fd, int bitsPerSecond) const;
    void SetUpModemLines(int fd);
    void ApplyRts(int fd);
    void WatchModemLines(int fd);
    bool WaitForDevice(const RxHandoff& rx, std::size_t sent, std::chrono::milliseconds slice);
    std::size_t FinishWrite(const RxHandoff& rx, std::size_t sent,
                            std::chrono::steady_clock::time_point deadline, bool drain);

    GuiDispatcher m_toGui;
    std::unique_ptr<ModemLines> m_lines;
    std::unique_ptr<LineRate> m_lineRate;
    std::string m_port = "COM5";
    int m_bitsPerSecond = 9600;
    bool m_rtsByDriver = false;
    bool m_dtr = false;
    std::optional<bool> m_rtsChoice;
    bool m_hasModemLines = false;
    int m_lineBits = 0;
    std::shared_ptr<bool> m_linesAlive; // cleared by Close(): late line reports then do nothing
    std::unique_ptr<ModemWatch> m_watch;
    bool m_writing = false;
    std::chrono::system_clock::time_point m_readArrival{};
    // While open: the device, the event thread's wake-up event and wait set, and the hand-off.
    int m_fd = -1, m_wakeFd = -1, m_pollFd = -1;
    std::shared_ptr<RxHandoff> m_rx;
    std::thread m_thread;
    // While a network port is open: its socket side, and its lines in place of m_lines.
    std::shared_ptr<NetLink> m_net;
    std::unique_ptr<ModemLines> m_netLines;
    bool m_opening = false, m_cancelOpen = false;
    std::exception_ptr m_lostWhileOpening; // the connection ended while Open() waited
};

} // namespace tamsel
