// Discovery and address assignment logic on loopback: the session's broadcast
// text is pointed at a loopback responder, so that no datagram leaves. The
// real broadcast runs in the namespace bench tests.
#include <chrono>
#include <cstring>
#include <thread>

#include "link_fixture.h"
#include "module/ip_assignment.h"

namespace qmtest {
namespace {

// Drives the two address exports against peers on the loopback network. Finding a module is one
// UDP query answered by a Modules thread, and the result depends on the order and length of the
// replies. Assigning an address passes the argument and subnet checks first and then talks over
// TCP to a ScriptedPeer on the setup port, whose received bytes are compared with the expected
// text. The broadcast text set by PointBroadcastAt serves both paths: it is where the query goes
// and what the new address is checked against, so a test must set it before the call.
constexpr int kDiscoveryPort = 30718;
constexpr int kSetupPort = 9999;

// The hardware address starts at byte 24 and its six bytes end at 29, which fills a 30-byte reply
// exactly; the rest is filler. With length 31 the same address is present and one filler byte
// follows, so such a reply is wrong by its length alone. The bound check lets shorter lengths drop
// the bytes that do not fit.
std::string Reply(std::initializer_list<int> mac, int length = 30) {
    std::string r(static_cast<size_t>(length), '\x5A');
    int i = 24;
    for (int b : mac) {
        if (i < length) r[static_cast<size_t>(i)] = static_cast<char>(b);
        ++i;
    }
    return r;
}

// Answers one query with the given replies, each from its own loopback address.
class Modules {
  public:
    // The socket is bound before the constructor returns, so a query sent right afterwards waits
    // in its buffer even if the thread has not reached recvfrom. The thread starts in the body
    // because queries_ and query_ are declared after thread_ and must be initialised before Serve
    // uses them.
    Modules(const std::string& listenOn, std::vector<std::pair<std::string, std::string>> replies)
        : listen_(BoundUdpSocket(listenOn, kDiscoveryPort)), replies_(std::move(replies)) {
        thread_ = std::thread([this] { Serve(); });
    }
    // The join comes first because Serve still uses listen_; closing the socket earlier would pull
    // it from under recvfrom.
    ~Modules() {
        thread_.join();
        CloseTestSocket(listen_);
    }
    int queries() const { return queries_; }
    std::string query() const { return query_; }

  private:
    void Serve() {
        // Bounds the wait, so that the destructor's join returns even when no query arrives.
        SetReceiveTimeout(listen_, 3000);
        char buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const int n = static_cast<int>(
            recvfrom(listen_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len));
        if (n < 0) return;
        ++queries_;
        query_.assign(buf, static_cast<size_t>(n));
        for (const auto& [source, bytes] : replies_) {
            // The payload holds no IP address, so the module's address has to come from the
            // datagram's source. Hence a separate socket bound to that source; port 0 lets the
            // system pick a free port.
            const TestSocket out = BoundUdpSocket(source, 0);
            sendto(out, bytes.data(), static_cast<int>(bytes.size()), 0,
                   reinterpret_cast<sockaddr*>(&from), len);
            CloseTestSocket(out);
        }
    }
    TestSocket listen_;
    std::vector<std::pair<std::string, std::string>> replies_;
    std::thread thread_;
    int queries_ = 0;
    std::string query_;
};

class AddressExportsTest : public LinkTest {
  protected:
    void PointBroadcastAt(const std::string& address) {
        ASSERT_EQ(OpenWithBroadcast(address.c_str()), RC_OK);
    }
    std::string Module(int k) { return LoopbackFor(host + "/module" + std::to_string(k)); }
};

// The hardware address may be written with dashes or colons. A reply from another module is passed
// over and the search goes on, but a reply of the wrong length ends it with an error, even though
// the right answer follows. In the failing cases the text comes back empty.
TEST_F(AddressExportsTest, FindsTheWantedModuleAmongOthers) {
    const struct {
        const char* name;
        const char* mac;
        std::vector<std::pair<std::string, std::string>> replies;
        int result;
        std::string address;
    } cases[] = {
        {"dashes",
         "02-11-22-33-44-01",
         {{Module(1), Reply({2, 0x11, 0x22, 0x33, 0x44, 1})}},
         RC_OK,
         Module(1)},
        {"colons",
         "02:11:22:33:44:01",
         {{Module(1), Reply({2, 0x11, 0x22, 0x33, 0x44, 1})}},
         RC_OK,
         Module(1)},
        {"wanted one answers second",
         "02-11-22-33-44-02",
         {{Module(1), Reply({2, 0x11, 0x22, 0x33, 0x44, 1})},
          {Module(2), Reply({2, 0x11, 0x22, 0x33, 0x44, 2})}},
         RC_OK,
         Module(2)},
        {"wrong length first",
         "02-11-22-33-44-02",
         {{Module(1), Reply({2, 0x11, 0x22, 0x33, 0x44, 2}, 31)},
          {Module(2), Reply({2, 0x11, 0x22, 0x33, 0x44, 2})}},
         RC_UDP_WRONG_LENGTH,
         ""},
        {"nobody has it",
         "02-11-22-33-44-09",
         {{Module(1), Reply({2, 0x11, 0x22, 0x33, 0x44, 1})}},
         RC_DEVICE_NOT_FOUND,
         ""},
    };
    for (const auto& c : cases) {
        PointBroadcastAt(host);
        Modules modules(host, c.replies);
        char text[50];
        // The filler makes a write past the terminator visible. For an empty result text[0] is the
        // NUL and text[1] must still be '#'.
        std::memset(text, '#', sizeof(text));
        EXPECT_EQ(Qm_Get_IPAddress(c.mac, text, 50), c.result) << c.name;
        // Under Wine every reply of these peers leaves from 127.0.0.1 (see
        // RunningUnderWine); which module answered is told there by the
        // simulated modules of the Wine bench.
        const std::string address =
            RunningUnderWine() && !c.address.empty() ? "127.0.0.1" : c.address;
        EXPECT_STREQ(text, address.c_str()) << c.name;
        // Only the address and its NUL are written.
        EXPECT_EQ(text[address.size() + 1], '#') << c.name;
        EXPECT_EQ(modules.queries(), 1) << c.name;
        EXPECT_EQ(modules.query(), Bytes({0, 0, 0, 0xF6})) << c.name;
        // A failed search must leave the session ready for the next call, so this holds for the
        // error rows too.
        EXPECT_EQ(link.state, qm::LINK_READY) << c.name;
    }
}

// A lower-case hex digit, a buffer of 15 and a null buffer are refused before the session state is
// looked at, and the caller's text stays as it was. 16 is the smallest size accepted, enough for
// the 15 characters of the longest dotted address and its NUL. Once the arguments pass, a closed
// session gives RC_NOT_READY and the text is emptied.
TEST_F(AddressExportsTest, ArgumentChecksComeBeforeTheOpenedTest) {
    char text[50] = "untouched";
    EXPECT_EQ(Qm_Get_IPAddress("00-20-4A-84-FE-4c", text, 50), RC_BAD_ARGUMENT);
    EXPECT_EQ(Qm_Get_IPAddress("00-20-4A-84-FE-4C", text, 15), RC_BAD_ARGUMENT);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(Qm_Get_IPAddress("00-20-4A-84-FE-4C", nullptr, 50), RC_BAD_ARGUMENT);
    Qm_Close();
    EXPECT_EQ(Qm_Get_IPAddress("00-20-4A-84-FE-4C", text, 16), RC_NOT_READY);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(Qm_Open(), RC_OK);
}

// The all-ones row would fail the subnet check as well, so its RC_BAD_ARGUMENT shows that the
// argument checks come first. The number is refused at -1 and 33.
TEST_F(AddressExportsTest, SubnetAndArgumentRulesOfTheNewAddress) {
    PointBroadcastAt("192.168.1.255");
    const char* mac = "02-11-22-33-44-55";
    const struct {
        const char* name;
        const char* mac;
        const char* ip;
        int number;
        int result;
    } cases[] = {
        {"third octet outside", mac, "192.168.2.10", 0, RC_NOT_IN_SUBNET},
        {"first octet outside", mac, "10.0.0.5", 0, RC_NOT_IN_SUBNET},
        {"all ones is no address", mac, "255.255.255.255", 0, RC_BAD_ARGUMENT},
        {"number -1", mac, "192.168.1.77", -1, RC_BAD_ARGUMENT},
        {"number 33", mac, "192.168.1.77", 33, RC_BAD_ARGUMENT},
        {"ip null", mac, nullptr, 0, RC_BAD_ARGUMENT},
        {"ip lower case", mac, "192.168.1.a", 0, RC_BAD_ARGUMENT},
        {"mac mixed", "02-11:22-33-44-55", "192.168.1.77", 0, RC_BAD_ARGUMENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Qm_Set_IPAddress(c.mac, c.ip, c.number), c.result) << c.name;

    const struct {
        const char* ip;
        bool fits;
    } subnet[] = {{"192.168.1.77", true},
                  {"128.0.0.1", true},
                  {"192.168.2.10", false},
                  {"10.0.0.5", false},
                  {"192.168.1.255", true}};
    for (const auto& s : subnet) {
        EXPECT_EQ(qm::FitsSubnet(inet_addr(s.ip), inet_addr("192.168.1.255")), s.fits) << s.ip;
    }
}

// A record travels as a colon, its hex digits and one backslash, with no line end.
std::string RecordLine(const std::string& hex) { return ":" + hex + "\\"; }

TEST_F(AddressExportsTest, SetupChannelCarriesTheFiveRecordLines) {
    // This broadcast text lets the peer's 127.x.x.x address pass the subnet check.
    PointBroadcastAt("127.255.255.255");
    ScriptedPeer setup(host, kSetupPort,
                       {SendText("HELO"), ReadN(1), SendText("OK"), AwaitClientClose()});
    ASSERT_EQ(Qm_Set_IPAddress("02-11-22-33-44-55", host.c_str(), 20), RC_OK);

    in_addr parsed{};
    inet_pton(AF_INET, host.c_str(), &parsed);
    // inet_pton stores the octets in network order, so reading them as bytes gives them as written
    // in the address, whatever the byte order of the machine.
    const auto* o = reinterpret_cast<const unsigned char*>(&parsed.s_addr);
    char first[80];
    // The number 20 appears here as hex 14. The line has 8 leading digits, 64 data digits and FF,
    // 74 characters that fit the buffer with their NUL.
    std::snprintf(first, sizeof(first),
                  "20000010%02X%02X%02X%02X0000"
                  "14"
                  "000000000000000000"
                  "4C010000B136000000000000C0000000FF",
                  o[0], o[1], o[2], o[3]);
    // The first two digits of a record count its data bytes: hex 20 is 32 bytes or 64 digits, hex
    // 18 is 24 bytes or 48 digits. The next four digits advance by hex 20 from one data record to
    // the next, and a record with count 00 ends the series.
    const std::string expected = "M" + std::string("S0\r") + RecordLine(first) +
                                 RecordLine("20002010" + std::string(64, '0') + "FF") +
                                 RecordLine("20004010" + std::string(64, '0') + "FF") +
                                 RecordLine("18006010" + std::string(48, '0') + "FF") +
                                 RecordLine("00000001FF") + "RS\r";
    ASSERT_TRUE(setup.WaitFinished(1));
    EXPECT_EQ(setup.received(), expected);
    EXPECT_EQ(setup.connections(), 1);
}

TEST_F(AddressExportsTest, RecordLineForTheDocumentedExample) {
    // Capture the first line through a peer on the setup port.
    ScriptedPeer setup(host, kSetupPort, {AwaitClientClose()});
    ASSERT_EQ(qm::TcpOpen(link, address, kSetupPort), RC_OK);
    EXPECT_EQ(qm::WriteConfigRecords(link, 192, 168, 0, 10, 0), RC_OK);
    // The peer's only step is to wait for this close, so WaitFinished would not succeed without
    // it.
    EXPECT_EQ(qm::TcpClose(link), RC_OK);
    ASSERT_TRUE(setup.WaitFinished(1));
    EXPECT_EQ(
        setup.received().substr(0, 76),
        RecordLine("20000010C0A8000A0000000000000000000000004C010000B136000000000000C0000000FF"));
}

TEST_F(AddressExportsTest, SetupFailures) {
    PointBroadcastAt("127.255.255.255");
    const struct {
        const char* name;
        std::vector<Step> module;
        int result;
        std::string received;
    } cases[] = {
        {"module never sends its opening data", {AwaitClientClose()}, RC_RECEIVE_TIMEOUT, ""},
        {"no answer to M",
         {SendText("HELO"), ReadN(1), AwaitClientClose()},
         RC_RECEIVE_TIMEOUT,
         "M"},
        {"connection breaks during S0",
         {SendText("HELO"), ReadN(1), SendText("OK"), ReadN(1), ResetNow()},
         RC_CLOSE_NO_CONNECTION,
         ""},
    };
    for (const auto& c : cases) {
        ScriptedPeer setup(host, kSetupPort, c.module);
        EXPECT_EQ(Qm_Set_IPAddress("02-11-22-33-44-55", host.c_str(), 0), c.result) << c.name;
        setup.WaitFinished(1);
        // An empty expectation means the received text is not compared. After the reset, how much
        // of S0 the peer has taken in is not fixed, so that row relies on the search for a colon
        // below.
        if (!c.received.empty()) {
            EXPECT_EQ(setup.received(), c.received) << c.name;
        }
        // Nothing after S0 reaches a broken connection: no record line is complete.
        EXPECT_EQ(setup.received().find(':'), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace qmtest
