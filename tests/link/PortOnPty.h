// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/ComPort.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace tamsel::test {

// An open-ready port on a pty, its notifications run by the test thread; the default handler
// collects every byte in `received`.
class ComPortOnPty : public testing::Test {
protected:
    TaskQueue gui;
    Pty device;
    TComPort port{gui.Dispatcher()};
    std::string received;

    void SetUp() override {
        port.SetPort(device.path());
        port.OnRxChar = [this](int count) { received += port.Read(static_cast<std::size_t>(count)); };
    }

    // For conditions that other threads change without posting a task.
    template <class Pred> bool Eventually(Pred done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            gui.RunFor(std::chrono::milliseconds(5));
        return done();
    }

    bool Receive(std::size_t count) {
        return gui.RunUntil([&] { return received.size() >= count; });
    }
};

} // namespace tamsel::test
