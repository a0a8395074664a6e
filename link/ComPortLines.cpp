// SPDX-License-Identifier: GPL-3.0-or-later
// TComPort's modem lines: DTR and RTS as the user chose them, board resets, break, and the
// watch on CTS, DSR, DCD and RI.
#include "link/ComPort.h"

#include <chrono>
#include <span>

namespace tamsel {

namespace {

void Check(int rc) {
    if (rc != 0 && !IsNoModemLines(rc)) throw EComPort(ComOperation::SetState, rc);
}

// One step of a reset: set the lines named, then hold them so for `hold`.
struct ResetStep {
    std::optional<bool> dtr, rts;
    std::chrono::milliseconds hold;
};

// DTR pulse, as avrdude resets an Arduino: both lines off, then on; the board's capacitor turns
// the falling edge into a short reset pulse.
constexpr ResetStep kDtrPulse[] = {
    {false, false, std::chrono::milliseconds(250)},
    {true, true, std::chrono::milliseconds(50)},
};
// ESP32 boards wire RTS to EN and DTR to IO0: EN low with IO0 high, then EN high, starts the
// chip's own program (as esptool's hard reset does), so its boot log follows.
constexpr ResetStep kEsp32[] = {
    {false, true, std::chrono::milliseconds(100)},
    {false, false, std::chrono::milliseconds(0)},
};

} // namespace

void TComPort::SetUpModemLines(int fd) {
    Check(Lines().SetDtr(fd, m_dtr));
    ApplyRts(fd);
}

void TComPort::ApplyRts(int fd) {
    if (m_rtsChoice) {
        if (m_rtsByDriver) Check(Lines().RestoreRs485(fd));
        m_rtsByDriver = false;
        Check(Lines().SetRts(fd, *m_rtsChoice));
        return;
    }
    if (!m_rtsByDriver) {
        const int rs485 = Lines().EnableRs485RtsOnSend(fd);
        m_rtsByDriver = rs485 == 0;
        Check(rs485);
    }
    if (!m_rtsByDriver) Check(Lines().SetRts(fd, false));
}

void TComPort::WatchModemLines(int fd) {
    m_hasModemLines = Lines().GetLines(fd, m_lineBits) == 0;
    if (!m_hasModemLines || m_net) return; // a network port's changes come from its server
    m_linesAlive = std::make_shared<bool>(true);
    m_watch = std::make_unique<ModemWatch>(Lines(), fd, [this, alive = m_linesAlive](int bits) {
        m_toGui([this, alive, bits] {
            if (!*alive) return; // closed meanwhile: the port may be gone
            m_lineBits = bits;
            if (OnModemLines) OnModemLines(bits);
        });
    });
}

void TComPort::SetDtr(bool on) {
    if (m_rx) Check(Lines().SetDtr(m_fd, on));
    m_dtr = on;
}

void TComPort::SetRtsChoice(std::optional<bool> on) {
    m_rtsChoice = on;
    if (m_rx) ApplyRts(m_fd);
}

void TComPort::ResetDevice(Reset how) {
    if (!m_rx) return;
    const std::span<const ResetStep> steps =
        how == Reset::DtrPulse ? std::span(kDtrPulse) : std::span(kEsp32);
    if (m_rtsByDriver) Check(Lines().RestoreRs485(m_fd)); // RTS is ours for the sequence
    m_rtsByDriver = false;
    for (const ResetStep& step : steps) {
        if (step.dtr) Check(Lines().SetDtr(m_fd, *step.dtr));
        if (step.rts) Check(Lines().SetRts(m_fd, *step.rts));
        if (step.hold.count() > 0) Lines().Hold(step.hold);
    }
    SetUpModemLines(m_fd);
}

void TComPort::SendBreak() {
    if (m_rx) Check(Lines().SendBreak(m_fd));
}

} // namespace tamsel
