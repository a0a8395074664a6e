// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Telnet.h"
#include "net/ComPortOption.h"
#include "net/NetAddress.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace tamsel {
namespace {

using namespace telnet;

// Values are ints so that character literals, telnet codes and numbers above 127 can stand in one
// list; each is narrowed to one char. Appending byte by byte keeps zeros, which a C string literal
// would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A codec as a serial client uses it, with every sub-negotiation written down as "option:body".
struct Decoded {
    std::string data, replies;
    std::vector<std::string> subs;
};

// The table is indexed by option number and starts all false, so an option not listed is one the
// codec has to refuse.
TelnetCodec::Options Accept(std::initializer_list<std::uint8_t> options) {
    TelnetCodec::Options out{};
    for (auto o : options)
        out[o] = true;
    return out;
}

// Decodes `input` in pieces cut at `cuts` (offsets, ascending).
Decoded Decode(const std::string& input, std::vector<std::size_t> cuts = {}) {
    Decoded out;
    // The first table holds what our side may turn on (a DO is answered with WILL), the second
    // what the server may (a WILL is answered with DO). COM port control is in the first only.
    TelnetCodec codec(Accept({kBinary, kSuppressGoAhead, kComPortOption}),
                      Accept({kBinary, kSuppressGoAhead}),
                      [&out](std::uint8_t option, std::string_view body) {
                          out.subs.push_back(std::to_string(option) + ":" + std::string(body));
                      });
    // The end of the input is the last cut, so the tail is decoded too. A cut at 0 or at the very
    // end gives an empty piece, which must change nothing.
    cuts.push_back(input.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        std::string piece = input.substr(from, cut - from);
        // Decode writes the data over the piece it is given and returns its length. It runs before
        // substr copies, so the copy holds decoded bytes, not wire bytes.
        out.data += piece.substr(0, codec.Decode(piece));
        from = cut;
    }
    // Taken once, after the last piece: replies queue up in the codec across calls, and their
    // order is compared as well.
    out.replies = codec.TakeReplies();
    return out;
}

struct Row {
    const char* name;
    std::string input, data, replies;
    std::vector<std::string> subs;
};

// Built at the first call and shared by the two tests that follow, one feeding each input whole
// and one feeding it in two pieces.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"plain data passes", "hello\r\n", "hello\r\n", "", {}},
        {"a doubled 255 is one data byte", Bytes({'a', kIac, kIac, 'b'}), Bytes({'a', 255, 'b'}), "", {}},
        {"commands carry no data", Bytes({'a', kIac, 241, kIac, 249, 'b'}), "ab", "", {}},
        {"binary is agreed both ways",
         Bytes({kIac, kWill, kBinary, kIac, kDo, kBinary}),
         "",
         Bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}),
         {}},
        {"COM port control is ours to offer",
         Bytes({kIac, kDo, kComPortOption}),
         "",
         Bytes({kIac, kWill, kComPortOption}),
         {}},
        {"an agreed option is not answered again",
         Bytes({kIac, kWill, kBinary, kIac, kWill, kBinary}),
         "",
         Bytes({kIac, kDo, kBinary}),
         {}},
        {"the server's echo is refused", Bytes({kIac, kWill, 1}), "", Bytes({kIac, kDont, 1}), {}},
        {"an unknown option is refused once",
         Bytes({kIac, kDo, 99, kIac, kDo, 99, kIac, kWill, 99, kIac, kWill, 99}),
         "",
         Bytes({kIac, kWont, 99, kIac, kDont, 99}),
         {}},
        {"turning an agreed option off is acknowledged",
         Bytes({kIac, kWill, kBinary, kIac, kWont, kBinary, kIac, kWont, kBinary}),
         "",
         Bytes({kIac, kDo, kBinary, kIac, kDont, kBinary}),
         {}},
        {"a sub-negotiation is handed on whole",
         Bytes({'x', kIac, kSb, 44, 101, 0, 0, 37, 128, kIac, kSe, 'y'}),
         "xy",
         "",
         {"44:" + Bytes({101, 0, 0, 37, 128})}},
        {"a doubled 255 inside a sub-negotiation",
         Bytes({kIac, kSb, 44, 101, kIac, kIac, 0, 0, 0, kIac, kSe}),
         "",
         "",
         {"44:" + Bytes({101, 255, 0, 0, 0})}},
        {"a command inside a sub-negotiation ends it unfinished",
         Bytes({kIac, kSb, 44, 1, kIac, kDo, 99, 'z'}),
         "z",
         Bytes({kIac, kWont, 99}),
         {}},
    };
    return rows;
}

TEST(TelnetCodec, EveryRowGivesItsDataRepliesAndSubNegotiations) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const Decoded d = Decode(row.input);
        EXPECT_EQ(d.data, row.data);
        EXPECT_EQ(d.replies, row.replies);
        EXPECT_EQ(d.subs, row.subs);
    }
}

// The codec's state has to survive between calls wherever the input is split. With a, 255, 255, b
// cut at 2, the first piece ends in a lone 255 and gives only "a"; the second then gives 255 and
// "b".
TEST(TelnetCodec, EveryRowGivesTheSameCutAtAnyByte) {
    for (const Row& row : Rows())
        for (std::size_t cut = 0; cut <= row.input.size(); ++cut) {
            SCOPED_TRACE(std::string(row.name) + ", cut at " + std::to_string(cut));
            const Decoded d = Decode(row.input, {cut});
            EXPECT_EQ(d.data, row.data);
            EXPECT_EQ(d.replies, row.replies);
            EXPECT_EQ(d.subs, row.subs);
        }
}

TEST(TelnetCodec, EveryByteValuePassesEscapedOneByteAtATime) {
    std::string all;
    // An int counter, since an 8-bit one would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string wire;
    AppendEscaped(wire, all);
    // 256 values plus one more byte, because only 255 is doubled.
    EXPECT_EQ(wire.size(), 257u);
    std::vector<std::size_t> everyByte;
    // Cuts 1 to 256, with the final one at 257 added by Decode, make every piece one byte long, so
    // the doubled 255 is split as well.
    for (std::size_t i = 1; i < wire.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(Decode(wire, everyByte).data, all);
}

TEST(TelnetCodec, AnEndlessSubNegotiationFailsAtItsLimitKeepingTheDataBefore) {
    TelnetCodec codec({}, {}, nullptr);
    std::string input = "data" + Bytes({kIac, kSb, 44});
    // The body is filled exactly to the limit, which is still accepted: the four bytes of "data"
    // come out and no failure is set.
    input.append(TelnetCodec::kMaxSubnegotiation, 'x');
    std::string fits = input;
    EXPECT_EQ(codec.Decode(fits), 4u);
    EXPECT_EQ(codec.Failure(), "");
    // One byte over the limit. The failure comes before the closing IAC SE is looked at, so
    // "after" does not come out as data.
    std::string more = "x" + Bytes({kIac, kSe}) + "after";
    EXPECT_EQ(codec.Decode(more), 0u);
    EXPECT_NE(codec.Failure(), "");
    std::string later = "later";
    EXPECT_EQ(codec.Decode(later), 0u); // nothing is read past the fault
}

TEST(TelnetCodec, ARequestIsSentOnceAndItsAnswerNotAnswered) {
    TelnetCodec codec(Accept({kComPortOption}), {}, nullptr);
    codec.Request(TelnetCodec::Side::Ours, kComPortOption);
    codec.Request(TelnetCodec::Side::Ours, kComPortOption);
    // Two requests leave one WILL. Taking the replies also empties the queue, so the check at the
    // end sees only what the DO caused.
    EXPECT_EQ(codec.TakeReplies(), Bytes({kIac, kWill, kComPortOption}));
    std::string agree = Bytes({kIac, kDo, kComPortOption});
    codec.Decode(agree);
    // The DO counts as the answer to our WILL: it turns the option on without a second WILL, which
    // could set both ends answering each other forever.
    EXPECT_TRUE(codec.Enabled(TelnetCodec::Side::Ours, kComPortOption));
    EXPECT_EQ(codec.TakeReplies(), "");
}

TEST(TelnetCodec, ARefusedRequestIsRemembered) {
    TelnetCodec codec(Accept({kComPortOption}), {}, nullptr);
    codec.Request(TelnetCodec::Side::Ours, kComPortOption);
    std::string refuse = Bytes({kIac, kDont, kComPortOption});
    codec.Decode(refuse);
    // The refusal is kept as a state of its own; Enabled being false would not tell that the
    // server had said no.
    EXPECT_TRUE(codec.Refused(TelnetCodec::Side::Ours, kComPortOption));
    EXPECT_FALSE(codec.Enabled(TelnetCodec::Side::Ours, kComPortOption));
}

TEST(ComPortOption, RequestsAreSubNegotiationsWithTheirValuesEscaped) {
    // The rate goes out as four bytes, highest first: 115200 is 0x0001C200, hence 0, 1, 0xC2, 0.
    EXPECT_EQ(rfc2217::SetBaudRate(115200), Bytes({kIac, kSb, 44, 1, 0, 1, 0xC2, 0, kIac, kSe}));
    // The rate's last byte is 255 and is doubled, so three IACs stand in a row: two for the value,
    // the third opening the closing IAC SE.
    EXPECT_EQ(rfc2217::SetBaudRate(0xFF), Bytes({kIac, kSb, 44, 1, 0, 0, 0, kIac, kIac, kIac, kSe}));
    EXPECT_EQ(rfc2217::SetControl(rfc2217::Control::DtrOn), Bytes({kIac, kSb, 44, 5, 8, kIac, kSe}));
}

TEST(ComPortOption, ServerMessagesAreRead) {
    // The input is a body as the codec hands it on, without framing or doubling. A server's
    // command is the client's plus 100, so 101 answers command 1, and 0x9600 is 38400.
    const auto rate = rfc2217::ReadServerMessage(Bytes({101, 0, 0, 0x96, 0}));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->command, rfc2217::Command::SetBaudRate);
    EXPECT_EQ(rate->value, 38400u);
    const auto modem = rfc2217::ReadServerMessage(Bytes({107, 0x30}));
    ASSERT_TRUE(modem);
    // 0x30 is 0x10 for CTS and 0x20 for DSR, mapped to the bits the modem ioctls use.
    EXPECT_EQ(rfc2217::ModemStateBits(static_cast<std::uint8_t>(modem->value)), TIOCM_CTS | TIOCM_DSR);
    EXPECT_FALSE(rfc2217::ReadServerMessage(Bytes({1, 0, 0, 0, 0}))); // a client's command
    EXPECT_FALSE(rfc2217::ReadServerMessage(Bytes({101, 0})));        // a rate is four bytes
    // 0x0A is 8 for framing and 2 for overrun; the text names the higher bit first.
    EXPECT_EQ(rfc2217::LineStateErrors(0x0A), "framing error, overrun");
}

TEST(NetAddress, NamesAreReadOrRefused) {
    struct Case {
        const char* name;
        bool ok;
        NetAddress::Kind kind;
        const char* host;
        const char* service;
    };
    // A port is required, from 1 to 65535. An IPv6 host needs brackets, which are taken off;
    // without them its colons cannot be told from the port's.
    const Case cases[] = {
        {"rfc2217://rack7.lab:2001", true, NetAddress::Kind::Rfc2217, "rack7.lab", "2001"},
        {"tcp://127.0.0.1:4000", true, NetAddress::Kind::RawTcp, "127.0.0.1", "4000"},
        {"tcp://[::1]:4000", true, NetAddress::Kind::RawTcp, "::1", "4000"},
        {"tcp://127.0.0.1", false, {}, "", ""},
        {"tcp://127.0.0.1:0", false, {}, "", ""},
        {"tcp://127.0.0.1:65536", false, {}, "", ""},
        {"tcp://:4000", false, {}, "", ""},
        {"tcp://a b:4000", false, {}, "", ""},
        {"tcp://::1:4000", false, {}, "", ""},
        {"/dev/ttyUSB0", false, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = ParseNetAddress(c.name);
        // An ASSERT, because the checks below dereference the address; a mismatch ends the whole
        // test, not just this case.
        ASSERT_EQ(address.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address->kind, c.kind);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->service, c.service);
    }
    // The scheme alone decides here, so a malformed network name still counts as a network port
    // rather than as a device path.
    EXPECT_TRUE(IsNetworkPort("tcp://nonsense"));
    EXPECT_FALSE(IsNetworkPort("/dev/pts/3"));
}

} // namespace
} // namespace tamsel
