// The module's own channels of qm-devsim, driven with plain sockets: pin I/O
// (TCP 30704), setup (TCP 9999) and discovery (UDP 30718).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net_client.h"
#include "setup_records.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Talks to the module as an ordinary client, then asks the control connection what the simulator
// recorded, so that the bytes on the wire and the simulator's own state are both checked. The pin
// tests send nine-byte requests and expect five-byte replies; the setup tests send five record
// lines between "S0" and "RS"; the discovery tests exchange single datagrams. Pins are set through
// the control connection before the request that depends on them. Binary data is mostly compared
// as hex, which keeps zero bytes visible when a check fails.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes += static_cast<char>(v);
    return bytes;
}

// Goes through Bytes because a string made from a plain literal would end at its first zero byte.
// The bytes after 0x13 have to stay zero: InvalidPinRequests expects a 1 in the first or last of
// them to end the connection.
std::string ReadRequest() { return Bytes({0x13, 0, 0, 0, 0, 0, 0, 0, 0}); }
// The mask is byte 1 and the new values are byte 5, so a mask of 0x07 with bits 0x04 gives 1B 07
// 00 00 00 04 00 00 00.
std::string WriteRequest(int mask, int bits) { return Bytes({0x1B, mask, 0, 0, 0, bits, 0, 0, 0}); }

// ---- pin I/O ----

class PinChannel : public SimTest {};

// The value 0xF8 shows that the whole byte is reported, not just the low three pins.
TEST_F(PinChannel, ReadReportsThePinByte) {
    for (int pins : {0x00, 0x03, 0x04, 0x07, 0xF8}) {
        control().Set("pins", std::to_string(pins));
        EXPECT_EQ(qmsim::HexOf(Exchange(ip(), kPinPort, ReadRequest(), 5).bytes),
                  qmsim::HexOf(Bytes({0x13, pins, 0, 0, 0})))
            << "pins " << pins;
    }
}

// Only bit 0x04 may change, and only when the mask includes it. Pins 0x00 with mask 0x07 and bits
// 0x07 end as 0x04, because the two lower bits are inputs; pins 0xF8 with bits 0x04 end as 0xFC.
struct PinWriteCase {
    int pins_before;
    int mask;
    int bits;
    int pins_after;
};

class PinWrites : public PinChannel, public ::testing::WithParamInterface<PinWriteCase> {};

TEST_P(PinWrites, SetOnlyTheOutputBit) {
    const PinWriteCase& c = GetParam();
    control().Set("pins", std::to_string(c.pins_before));
    EXPECT_EQ(qmsim::HexOf(Exchange(ip(), kPinPort, WriteRequest(c.mask, c.bits), 5).bytes),
              qmsim::HexOf(Bytes({0x1B, c.pins_after, 0, 0, 0})));
    // The reply alone would not prove that the write was kept, so the stored pins are read back as
    // well.
    EXPECT_EQ(control().Get("pins"), std::to_string(c.pins_after));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PinWrites,
    ::testing::Values(PinWriteCase{0x03, 0x07, 0x04, 0x07},    // output on, inputs kept
                      PinWriteCase{0x07, 0x07, 0x00, 0x03},    // output off
                      PinWriteCase{0x00, 0x07, 0x07, 0x04},    // inputs cannot be written
                      PinWriteCase{0xF8, 0x07, 0x04, 0xFC},    // high bits kept
                      PinWriteCase{0x04, 0x03, 0x00, 0x04}));  // output not in the mask

class InvalidPinRequests : public PinChannel, public ::testing::WithParamInterface<std::string> {};

TEST_P(InvalidPinRequests, EndTheConnectionWithoutReply) {
    TcpClient client(ip(), kPinPort);
    client.Send(GetParam());
    Received received = client.ReadToEnd();
    EXPECT_EQ(received.bytes, "");
    // The end must be an orderly close; a reset fails the test too.
    EXPECT_EQ(received.ending, Ending::kClosed);
}

// In order: a non-zero byte after the read code, the same in the last byte, a mask bit above the
// low three, a value bit (0x04) that the mask 0x03 does not cover, and an unknown first byte.
INSTANTIATE_TEST_SUITE_P(Table, InvalidPinRequests,
                         ::testing::Values(Bytes({0x13, 1, 0, 0, 0, 0, 0, 0, 0}),
                                           Bytes({0x13, 0, 0, 0, 0, 0, 0, 0, 1}),
                                           Bytes({0x1B, 0x08, 0, 0, 0, 0, 0, 0, 0}),
                                           Bytes({0x1B, 0x03, 0, 0, 0, 0x04, 0, 0, 0}),
                                           Bytes({0x20, 0, 0, 0, 0, 0, 0, 0, 0})));

// Two requests make 18 bytes, cut after the fifth. The first part must draw no reply within 150
// ms; the other 13 bytes complete both requests, and the read then reports the 0x04 that the write
// before it has just set.
TEST_F(PinChannel, AnswersOnlyCompleteRequests) {
    TcpClient client(ip(), kPinPort);
    const std::string request = WriteRequest(0x07, 0x04) + ReadRequest();
    client.Send(request.substr(0, 5));
    EXPECT_EQ(client.Read(1, 150).bytes, "");
    client.Send(request.substr(5));
    EXPECT_EQ(qmsim::HexOf(client.Read(10).bytes),
              "1B04000000"
              "1304000000");
    // The record has one line per connection, so both requests appear joined, however they were
    // split into sends.
    EXPECT_EQ(control().Lines("get requests pin"), std::vector<std::string>{qmsim::HexOf(request)});
}

// ---- setup ----

class SetupChannel : public SimTest {
  protected:
    // "get setup" once the module has seen the session end (at most 1 s).
    std::vector<std::string> SettledSetup() {
        auto setup = control().Lines("get setup");
        // The control connection is separate from the setup connection, so a query can overtake
        // the client's close. If the state is still open after 100 tries, the open state is
        // returned and the caller's check fails.
        for (int i = 0; i < 100 && setup.at(1) == "state open"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            setup = control().Lines("get setup");
        }
        return setup;
    }
};

// "S0" and its CR go out in separate sends, as do "RS" and its CR, so the module must not depend
// on a command arriving in one piece.
TEST_F(SetupChannel, CompleteSessionIsRecordedAndEndsWithHangUp) {
    TcpClient client(ip(), kSetupPort);
    EXPECT_EQ(client.Read(4).bytes.size(), 4u) << "opening data";
    client.Send("M");
    EXPECT_EQ(client.Read(4).bytes.size(), 4u) << "answer to M";
    client.Send("S0");
    client.Send("\r");
    const auto lines = RecordLines({192, 168, 0, 10});
    for (const auto& line : lines) client.Send(line);
    client.Send("RS");
    client.Send("\r");
    Received end = client.ReadToEnd();
    EXPECT_EQ(end.bytes, "") << "nothing is answered after M";
    EXPECT_EQ(end.ending, Ending::kClosed);

    EXPECT_EQ(control().Lines("get records"), lines);
    EXPECT_EQ(lines[0],
              ":20000010C0A8000A0000000000000000000000004C010000B136000000000000C0000000FF\\");
    // On loopback there is no interface to take the address; the session is
    // valid all the same.
    EXPECT_EQ(control().Lines("get setup"),
              (std::vector<std::string>{"sessions 1", "state done", "address 192.168.0.10",
                                        "number 0", "applied no"}));
}

// The number is data byte 6. After the colon and four header bytes it starts at character 1 + 2 *
// (4 + 6) = 21, and 20 is written there as hex 14.
TEST_F(SetupChannel, RecordOneCarriesTheNumber) {
    TcpClient client(ip(), kSetupPort);
    auto lines = RecordLines({10, 77, 0, 99}, 20);
    EXPECT_EQ(lines[0].substr(21, 2), "14");
    RunSetupSession(client, lines);
    auto setup = control().Lines("get setup");
    EXPECT_EQ(setup.at(1), "state done");
    EXPECT_EQ(setup.at(2), "address 10.77.0.99");
    EXPECT_EQ(setup.at(3), "number 20");
}

struct BadSession {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*spoil)(std::vector<std::string>& lines);
    const char* error;  // part of the expected error line
};

class BadSetupSessions : public SetupChannel, public ::testing::WithParamInterface<BadSession> {};

TEST_P(BadSetupSessions, FailWithAReason) {
    auto lines = RecordLines({192, 168, 0, 10});
    GetParam().spoil(lines);
    TcpClient client(ip(), kSetupPort);
    RunSetupSession(client, lines, 100);
    client.Close();
    // The client has closed by now, but the module may not have noticed yet, hence the polling
    // instead of a single query.
    auto setup = SettledSetup();
    EXPECT_EQ(setup.at(1), "state failed");
    bool found = false;
    for (const auto& line : setup)
        found = found || line.find(GetParam().error) != std::string::npos;
    EXPECT_TRUE(found) << "no error with \"" << GetParam().error << "\" in:\n"
                       << control().Get("setup");
    EXPECT_EQ(setup.back().rfind("applied", 0), std::string::npos) << "errors are listed last";
}

// Error texts count records from 1 while the vector counts from 0, so spoiling l[1] is reported as
// record 2. Data byte n of a line starts at character 1 + 2 * (4 + n); the number 0x21 is 33, just
// past the limit. Each name becomes part of a test name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSetupSessions,
    ::testing::Values(
        BadSession{"LowerCaseHex",
                   [](auto& l) {
                       l[1][10] = 'f';
                       l[1][11] = 'f';
                   },
                   "record 2: not an even number of upper-case hex digits"},
        BadSession{"EndByte", [](auto& l) { l[2].replace(l[2].size() - 3, 2, "FE"); },
                   "record 3: end byte 0xFE, expected 0xFF"},
        BadSession{"Offset", [](auto& l) { std::swap(l[1], l[2]); },
                   "record 2: offset 0x0040, expected 0x0020"},
        BadSession{"FixedDataByte", [](auto& l) { l[0].replace(1 + 2 * (4 + 16), 2, "00"); },
                   "record 1: data byte 16 is 0x00, expected 0x4C"},
        BadSession{"NumberAbove32", [](auto& l) { l[0].replace(1 + 2 * (4 + 6), 2, "21"); },
                   "above 32"},
        BadSession{"CountMismatch", [](auto& l) { l[3].replace(1, 2, "19"); },
                   "do not match the count byte"},
        BadSession{"MissingRecord", [](auto& l) { l.pop_back(); }, "\"RS\" after 4 of 5 records"},
        BadSession{"LineBreak", [](auto& l) { l[0] += "\r\n"; },
                   "expected a record line or \"RS\""},
        BadSession{"ExtraRecord", [](auto& l) { l.push_back(l.back()); },
                   "beyond the five records"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupChannel, SessionWithoutMFails) {
    TcpClient client(ip(), kSetupPort);
    client.Read(4);
    client.Send("S0\r");
    EXPECT_EQ(client.Read(4, 150).bytes, "") << "no answer without M";
    client.Close();
    EXPECT_EQ(SettledSetup().at(1), "state failed");
}

// The inner block ends the connection after one of five records, before the state is polled. That
// one record must still be listed although the session failed.
TEST_F(SetupChannel, SessionCutShortFails) {
    {
        TcpClient client(ip(), kSetupPort);
        client.Read(4);
        client.Send("M");
        client.Read(4);
        client.Send("S0\r" + RecordLines({192, 168, 0, 10})[0]);
        client.Read(1, 100);  // let the module take the bytes before closing
    }
    auto setup = SettledSetup();
    EXPECT_EQ(setup.at(1), "state failed");
    EXPECT_EQ(setup.back(), "error connection closed before \"RS\"");
    EXPECT_EQ(control().Lines("get records").size(), 1u);
}

// ---- discovery ----

class DiscoveryChannel : public SimTest {};

// Both queries are sent before any reply is read, so a module that answered only the latest sender
// would fail. The hardware address is the last six of the 30 bytes, from offset 24.
TEST_F(DiscoveryChannel, ReplyCarriesTheMacAndGoesBackToTheSourcePort) {
    UdpClient first, second;
    first.SendTo(ip(), kDiscoveryPort, kDiscoveryQuery);
    second.SendTo(ip(), kDiscoveryPort, kDiscoveryQuery);
    for (UdpClient* client : {&first, &second}) {
        auto reply = client->Receive(2000);
        ASSERT_TRUE(reply) << "no reply on port " << client->LocalPort();
        EXPECT_EQ(reply->bytes.size(), 30u);
        EXPECT_EQ(qmsim::HexOf(reply->bytes.substr(24)), "025A0000007E");
        EXPECT_EQ(reply->source_ip, ip());
        EXPECT_EQ(reply->source_port, kDiscoveryPort);
        EXPECT_FALSE(client->Receive(100)) << "one reply per query";
    }
    EXPECT_EQ(control().Get("connections discovery"), "2");
}

// The lengths are given explicitly because the datagrams contain zero bytes. Being ignored means
// getting no reply: each datagram is still recorded, in the order sent, which the indexes below
// rely on.
TEST_F(DiscoveryChannel, OtherDatagramsAreIgnored) {
    const std::vector<std::string> others{
        std::string("\x00\x00\x00", 3), std::string("\x00\x00\x00\xF6\x00", 5),
        std::string("\x00\x00\x00\xF7", 4), std::string("\xF6\x00\x00\x00", 4), std::string("")};
    UdpClient client;
    for (const auto& datagram : others) client.SendTo(ip(), kDiscoveryPort, datagram);
    EXPECT_FALSE(client.Receive(200));
    auto requests = control().Lines("get requests discovery");
    ASSERT_EQ(requests.size(), others.size());
    EXPECT_EQ(requests[1], "000000F600");
    EXPECT_EQ(requests[4], "-");
}

}  // namespace
}  // namespace simtest
