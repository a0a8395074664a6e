// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ComError.h"
#include "link/LineSettings.h"
#include "link/RateTable.h"
#include "link/StrToInt.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tamsel {
namespace {

// A non-zero errno is appended as a number, while 0 leaves the bare operation text, as the
// SetState case shows. The literals 2 and 9 are the Linux values of ENOENT and EBADF.
TEST(SerialErrors, MessageIsTheOperationTextWithTheErrno) {
    EXPECT_STREQ(EComPort(ComOperation::Open, ENOENT).what(), "Unable to open com port (win error code: 2)");
    EXPECT_STREQ(EComPort(ComOperation::Write, EBADF).what(),
                 "WriteFile function failed (win error code: 9)");
    EXPECT_STREQ(EComPort(ComOperation::SetState, 0).what(), "SetCommState function failed");
    EXPECT_EQ(EComPort(ComOperation::Read, EIO).ErrorCode(), EIO);
}

// Errnos with the same likely cause must share one text: EBUSY with EAGAIN, ENOENT with ENODEV. An
// errno without a known cause, here ENOTTY, gives an empty hint.
TEST(SerialErrors, HintsNameTheWellKnownLinuxCauses) {
    EXPECT_NE(OpenFailureHint(EACCES).find("dialout"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EAGAIN).find("Another program"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(EBUSY), OpenFailureHint(EAGAIN));
    EXPECT_NE(OpenFailureHint(ENODEV).find("unplugged"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(ENOENT), OpenFailureHint(ENODEV));
    EXPECT_EQ(OpenFailureHint(ENOTTY), "");
}

TEST(LineSettings, ARefusedSettingIsNamed) {
    termios raw{};
    MakeRawLine(raw, B115200);
    EXPECT_EQ(RefusedLineSetting(raw, B115200), "");
    struct Row {
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(termios&);
        const char* named;
    } rows[] = {
        {[](termios& t) { cfsetspeed(&t, B9600); }, "its own speed"},
        {[](termios& t) { t.c_cflag |= CSTOPB; }, "2 stop bits"},
        {[](termios& t) { t.c_cflag |= CRTSCTS; }, "RTS/CTS flow control on"},
        {[](termios& t) { t.c_iflag |= IXON; }, "XON/XOFF"},
        {[](termios& t) { t.c_lflag |= ECHO; }, "echo"},
        {[](termios& t) { t.c_cc[VMIN] = 0; }, "read minimum"},
    };
    for (const Row& row : rows) {
        // Each row spoils a fresh copy, so exactly one setting differs from the accepted line and
        // the text can only come from that one.
        termios t = raw;
        row.change(t);
        const std::string text = RefusedLineSetting(t, B115200);
        EXPECT_NE(text.find(row.named), std::string::npos) << text;
        // rfind with position 0 can match only at the start, which makes this a prefix check.
        EXPECT_EQ(text.rfind("The device refused a line setting", 0), 0u) << text;
    }
    // The line was made for B115200, so checking it against B9600 yields a speed refusal. Errno 0
    // keeps a number out of what(), and the refusal is found in Detail() alone.
    const EComPort error(ComOperation::SetState, 0, RefusedLineSetting(raw, B9600));
    EXPECT_STREQ(error.what(), "SetCommState function failed"); // the text stays; the detail names it
    EXPECT_NE(error.Detail().find("speed"), std::string::npos);
}

TEST(RateTable, TheEightRatesAndNothingElse) {
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int bps : rates) {
        // ASSERT leaves the test here, before the next line would dereference an empty result.
        ASSERT_TRUE(RateForBitsPerSecond(bps)) << bps;
        EXPECT_EQ(BitsPerSecond(*RateForBitsPerSecond(bps)), bps);
    }
    // 9601 shows that a near miss is not rounded to 9600; 300 and 230400 lie just outside the two
    // ends of the list.
    for (int other : {0, -9600, 300, 230400, 9601})
        EXPECT_FALSE(RateForBitsPerSecond(other)) << other;
}

TEST(StrToInt, DecimalIntegersConvertAndAnythingElseIsAConversionError) {
    EXPECT_EQ(StrToInt("115200"), 115200);
    EXPECT_EQ(StrToInt("-12"), -12);
    EXPECT_EQ(StrToInt("+7"), 7);
    // Blanks are not trimmed, a sign needs digits after it, and 99999999999 is digits only but
    // exceeds a 32-bit int, so overflow is an error too.
    for (const char* bad : {"", " 1", "1 ", "12a", "+-1", "-", "99999999999"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace tamsel
