#pragma once

#include "ComError.h"
#include "ModemLines.h"
#include "RateTable.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tamsel {

// One serial port: raw 8N1 at a rate of the rate table, no flow control, DTR off, RTS on only
// while sending. While open, an event thread waits for received bytes and hands each arrival
// to the GUI thread as OnRxChar(count), then waits until that call has returned. The
// notification is on from Open() to Close().
//
// All members are called on the GUI thread. The event thread reaches the GUI thread only
// through the dispatcher, which must queue the task and run it later on the GUI thread.
class TComPort {
public:
    using GuiDispatcher = std::function<void(std::function<void()>)>;

    explicit TComPort(GuiDispatcher toGuiThread,
                      std::unique_ptr<ModemLines> modemLines = std::make_unique<SystemModemLines>());
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    const std::string& Port() const { return m_port; }
    void SetPort(std::string deviceName) { m_port = std::move(deviceName); }

    TBaudRate BaudRate() const { return m_rate; }
    // Applies at once while open; raises "SetCommState function failed" if the device refuses.
    void SetBaudRate(TBaudRate rate);

    bool Connected() const { return m_session != nullptr; }

    // Does nothing when open. Any failure releases the device and leaves the port closed.
    void Open();
    // Does nothing when closed. Stops the event thread, joins it, then releases the device.
    // Safe from inside OnRxChar and while a notification is still queued.
    void Close();

    // At most `count` of the bytes already received; never waits.
    std::string Read(std::size_t count);
    // Sends all bytes or until the write time limit passes; returns how many went out.
    std::size_t Write(std::string_view bytes);

    // Write time limit: WriteTotalMultiplier ms per byte plus WriteTotalConstant ms.
    int WriteTotalMultiplier = 200;
    int WriteTotalConstant = 2000;

    std::function<void(int count)> OnRxChar;
    // The line was lost (device unplugged, read failed): the port is already closed when this
    // runs, outside any OnRxChar call. Runs at most once per open.
    std::function<void(std::exception_ptr failure)> OnLinkLost;

private:
    struct Session;
    // How long one hand-off to the GUI thread may go on delivering a stream.
    static constexpr std::chrono::milliseconds kStreamSlice{5};

    void ApplyLineSettings(int fd, TBaudRate rate) const;
    void SetUpModemLines(int fd);
    void EventLoop(std::shared_ptr<Session> session);
    bool Deliver(const std::shared_ptr<Session>& session, int count);
    void RunNotification(const std::shared_ptr<Session>& session, int count);
    void DeliverWhileStreaming(const std::shared_ptr<Session>& session, int count);
    void ReportLost(const std::shared_ptr<Session>& session, std::exception_ptr failure);

    GuiDispatcher m_toGui;
    std::unique_ptr<ModemLines> m_lines;
    std::string m_port = "COM5";
    TBaudRate m_rate = TBaudRate::br9600;
    bool m_rtsByDriver = false;
    std::shared_ptr<Session> m_session;
    std::thread m_thread;
};

} // namespace tamsel
