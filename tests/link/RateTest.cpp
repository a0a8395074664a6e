// SPDX-License-Identifier: GPL-3.0-or-later
// Any rate: standard termios speeds, BOTHER rates, and drivers that refuse or round.
#include "link/ComPort.h"
#include "link/LineRate.h"
#include "link/RateTable.h"
#include "support/Pty.h"
#include "support/TaskQueue.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>

namespace tamsel {
namespace {

using test::Pty;
using test::TaskQueue;

// A driver that sets what it is asked for, except: it refuses `refused` (the BOTHER call
// fails) and makes `roundedTo` out of `rounded`.
class FakeDriverRate : public LineRate {
public:
    // Zero matches no rate the port lets through, since it refuses anything below 50, so a fresh
    // fake passes every call on unchanged.
    int refused = 0, rounded = 0, roundedTo = 0;
    int SetOther(int fd, int bitsPerSecond) override {
        return bitsPerSecond == refused ? EINVAL : m_real.SetOther(fd, bitsPerSecond);
    }
    // Only the answer is altered: the pty really runs at the rate asked for, and just the port
    // under test sees the rounded one. A failed read passes through with its error code.
    int Taken(int fd, int& bitsPerSecond) override {
        const int rc = m_real.Taken(fd, bitsPerSecond);
        if (rc == 0 && bitsPerSecond == rounded) bitsPerSecond = roundedTo;
        return rc;
    }

private:
    SystemLineRate m_real;
};

// Reads through its own SystemLineRate, so it shows the pty's real rate even when the port was
// given a fake driver.
int RateAtTheDevice(const Pty& device) {
    int taken = 0;
    EXPECT_EQ(SystemLineRate().Taken(device.master(), taken), 0); // the master reads the slave's settings
    return taken;
}

TEST(AnyRate, EveryStandardSpeedIsSetAsItsTermiosConstant) {
    TaskQueue gui;
    Pty device;
    TComPort port(gui.Dispatcher());
    port.SetPort(device.path());
    port.Open();
    // Pins the table's size, so that a lost row, or an empty table that skips the loop, can't pass
    // unnoticed.
    ASSERT_EQ(StandardSpeeds().size(), 30u);
    for (const StandardSpeed& row : StandardSpeeds()) {
        SCOPED_TRACE(row.bitsPerSecond);
        port.SetBitsPerSecond(row.bitsPerSecond);
        EXPECT_EQ(port.BitsPerSecond(), row.bitsPerSecond);
        termios t{};
        ASSERT_EQ(::tcgetattr(device.master(), &t), 0);
        // Both directions must carry the constant itself; the numeric rate is compared separately
        // below.
        EXPECT_EQ(cfgetospeed(&t), row.speed);
        EXPECT_EQ(cfgetispeed(&t), row.speed);
        EXPECT_EQ(RateAtTheDevice(device), row.bitsPerSecond);
    }
}

TEST(AnyRate, ARateWithoutATermiosConstantIsSetExactly) {
    TaskQueue gui;
    Pty device;
    TComPort port(gui.Dispatcher());
    port.SetPort(device.path());
    port.SetBitsPerSecond(74880); // before the open: applied by it
    port.Open();
    EXPECT_EQ(RateAtTheDevice(device), 74880);
    // 50 and 12000000 are the ends of the accepted range; the next test refuses 49 and 12000001.
    for (int rate : {250000, 12000000, 50, 1234567}) {
        port.SetBitsPerSecond(rate);
        EXPECT_EQ(RateAtTheDevice(device), rate);
    }
    port.SetBitsPerSecond(115200); // back to a standard speed
    termios t{};
    ASSERT_EQ(::tcgetattr(device.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
}

TEST(AnyRate, RatesOutsideTheRangeAreRefusedBeforeTheDeviceIsAsked) {
    // No path is set and nothing is opened, so the error can come only from the range check. The
    // dispatcher drops its tasks.
    TComPort port([](std::function<void()>) {});
    for (int rate : {0, 49, -9600, 12000001}) {
        try {
            port.SetBitsPerSecond(rate);
            ADD_FAILURE() << rate << " taken";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), "SetCommState function failed (win error code: 22)");
            EXPECT_NE(e.Detail().find(std::to_string(rate) + " bits/s"), std::string::npos) << e.Detail();
        }
        // A refused rate must not be stored: the default of 9600 stays through all four attempts.
        EXPECT_EQ(port.BitsPerSecond(), 9600);
    }
}

// The first row fails in SetOther, so its message carries EINVAL (22). The others are set without
// error and fail on reading back, hence no code: 72000 is 2880 off 74880 (3.8 %), 1000000 is 78400
// off 921600 (8.5 %).
TEST(AnyRate, ARefusedOrRoundedRateFailsNamingItAndTheLineKeepsItsRate) {
    struct Row {
        int asked;
        const char* message;
        const char* detail;
    } rows[] = {
        {250000, "SetCommState function failed (win error code: 22)",
         "The device refused the rate 250000 bits/s."},
        {74880, "SetCommState function failed",
         "The device refused the rate 74880 bits/s: it set 72000 bits/s, more than 2 % off."},
        {921600, "SetCommState function failed",
         "The device refused the rate 921600 bits/s: it set 1000000 bits/s, more than 2 % off."},
    };
    TaskQueue gui;
    Pty device;
    auto fake = std::make_unique<FakeDriverRate>();
    fake->refused = 250000;
    // Taken before the move: the port then owns the fake, and the reference stays good while the
    // port lives.
    FakeDriverRate& driver = *fake;
    TComPort port(gui.Dispatcher(), std::make_unique<SystemModemLines>(), std::move(fake));
    port.SetPort(device.path());
    port.Open();
    // The rate to fall back to, set while the fake still rounds nothing.
    port.SetBitsPerSecond(57600);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        driver.rounded = row.asked;
        // The 250000 row gets a value too, but its refusal comes before any rounding.
        driver.roundedTo = row.asked == 74880 ? 72000 : 1000000;
        try {
            port.SetBitsPerSecond(row.asked);
            ADD_FAILURE() << "taken";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), row.message);
            EXPECT_EQ(e.Detail(), row.detail);
        }
        EXPECT_TRUE(port.Connected());
        EXPECT_EQ(port.BitsPerSecond(), 57600);
        // In the rounding rows the pty had already taken the new rate, so this holds only if the
        // port sets 57600 again after the failure.
        EXPECT_EQ(RateAtTheDevice(device), 57600);
    }
}

TEST(AnyRate, ARateRoundedByAtMostTwoPercentIsTaken) {
    TaskQueue gui;
    Pty device;
    auto fake = std::make_unique<FakeDriverRate>();
    fake->rounded = 250000;
    // 5000 off 250000: the limit itself still passes.
    fake->roundedTo = 245000; // 2 % exactly
    TComPort port(gui.Dispatcher(), std::make_unique<SystemModemLines>(), std::move(fake));
    port.SetPort(device.path());
    port.SetBitsPerSecond(250000);
    port.Open();
    EXPECT_TRUE(port.Connected());
    // The port reports the rate asked for, not the 245000 the driver answered.
    EXPECT_EQ(port.BitsPerSecond(), 250000);
}

TEST(AnyRate, AnOpenAtARefusedRateLeavesThePortClosed) {
    TaskQueue gui;
    Pty device;
    auto fake = std::make_unique<FakeDriverRate>();
    fake->refused = 250000;
    TComPort port(gui.Dispatcher(), std::make_unique<SystemModemLines>(), std::move(fake));
    port.SetPort(device.path());
    // Doesn't throw: on a closed port the rate is only range-checked and kept, so the driver's
    // refusal first shows in Open.
    port.SetBitsPerSecond(250000);
    EXPECT_THROW(port.Open(), EComPort);
    EXPECT_FALSE(port.Connected());
}

} // namespace
} // namespace tamsel
