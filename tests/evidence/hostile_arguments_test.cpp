// Every export with hostile arguments: null pointers, numbers just outside
// their ranges and at the ends of int, overlong and malformed texts. Each call
// must give -1005 (or -1007 for an address outside the subnet) with nothing
// written to the caller's cells and buffers and nothing sent: the simulator,
// listening on every address of the private namespace, counts connections on
// each channel and datagrams on discovery, and the counts must not move.
#include <climits>
#include <functional>
#include <vector>

#include "evidence_fixture.h"

namespace qmevidence {
namespace {

// The simulator listens on every address of the namespace, so that a call
// that slipped through would reach it: devices at loopback, discovery at the
// bridge's broadcast address, the setup channel at the bridge address.
constexpr const char* kDevice = "127.0.0.1";
// With prefix 24 this assignment succeeds in the last test, so where it appears beside a bad
// hardware address, only that address can be the reason for the refusal.
constexpr const char* kSubnetAddress = "10.99.0.1";
// The accepted form is upper case hex pairs joined by dashes, 17 characters in all. Most rows of
// BadMacs are this same text spoiled in one respect.
constexpr const char* kMac = "02-5A-00-00-00-7E";
// The mark must differ from what a failing call might store. A failed Qm_7204_DA_Get leaves 0 in
// the cell, so a mark of 0 would hide that write.
constexpr short kCellMark = 0x5A5A;
constexpr char kTextMark = 'Z';

// The calls under test hold references to one such object, so it must outlive the list of calls.
// Eight cells hold the largest count passed as valid, and 64 characters exceed the size of 50 the
// calls state.
struct Outputs {
    short cells[8];
    char text[64];
    Outputs() { Reset(); }
    void Reset() {
        for (short& c : cells) c = kCellMark;
        std::memset(text, kTextMark, sizeof(text));
    }
    // Compares the whole arrays, not just the part a call was offered: with a stated size of 50, a
    // write to text[50] to text[63] is noticed too. A write that stores the mark itself cannot be
    // seen.
    bool Untouched() const {
        for (short c : cells) {
            if (c != kCellMark) return false;
        }
        for (char c : text) {
            if (c != kTextMark) return false;
        }
        return true;
    }
};

// The call has all its arguments bound already, so Run can treat every export alike.
struct HostileCall {
    std::string name;
    std::function<int()> call;
    int expected = RC_BAD_ARGUMENT;
};

std::string Overlong(char c) { return std::string(5000, c); }

// Host texts that no export may take.
const std::vector<std::pair<std::string, const char*>>& BadHosts() {
    // Must be static and stand before the table: the table keeps only the pointer from c_str(),
    // and the calls use it after this function has returned.
    static const std::string overlong = Overlong('1');
    // Some rows are spellings that a lenient parser such as inet_aton takes for loopback: 127.1,
    // 127.0.1 and 2130706433, which is 127 * 2^24 + 1. Accepted, they would reach the simulator
    // and move a count.
    static const std::vector<std::pair<std::string, const char*>> hosts = {
        {"null", nullptr},
        {"empty", ""},
        {"lower case name", "localhost"},
        {"trailing blank", "127.0.0.1 "},
        {"leading blank", " 127.0.0.1"},
        {"with port", "127.0.0.1:14001"},
        {"with newline", "127.0.0.1\n"},
        {"with prefix length", "127.0.0.1/8"},
        {"commas", "127,0,0,1"},
        {"sign", "-1"},
        {"17 characters", "127.0000.0000.001"},
        {"overlong", overlong.c_str()},
        {"high bytes", "\xff\xfe\x80"},
        {"allowed characters, no such host", "ABCDEF"},
        // Digits and dots are an address in four decimal parts or nothing.
        {"short form", "127.1"},
        {"short form of three parts", "127.0.1"},
        {"one number", "2130706433"},
        {"zero", "0"},
        {"five parts", "127.0.0.0.1"},
        {"part above 255", "127.0.0.256"},
    };
    return hosts;
}

const std::vector<std::pair<std::string, const char*>>& BadMacs() {
    static const std::string overlong = Overlong('A');
    // The lower case and high bytes rows have the right length and dashes in the right places, so
    // neither a length check nor a separator check is enough to refuse them.
    static const std::vector<std::pair<std::string, const char*>> macs = {
        {"null", nullptr},
        {"empty", ""},
        {"lower case", "02-5a-00-00-00-7e"},
        {"mixed separators", "02-5A-00:00-00-7E"},
        {"16 characters", "02-5A-00-00-00-7"},
        {"18 characters", "02-5A-00-00-00-7E0"},
        {"blank separators", "02 5A 00 00 00 7E"},
        {"dotted groups", "025A.0000.007E"},
        {"overlong", overlong.c_str()},
        {"high bytes", "\xff\xff-\xff\xff-\xff\xff-\xff\xff-\xff\xff-\xff\xff"},
    };
    return macs;
}

// Each export that takes a host, with its other arguments valid.
std::vector<std::pair<std::string, std::function<int(const char*)>>> HostExports(Outputs& out) {
    // The other arguments often sit at the end of their range, such as count 8, scan speed 255 or
    // output 4095, and must stay valid: otherwise a call would be refused for them and prove
    // nothing about the host. Qm_Set_IPAddress takes the tested text as the address to assign.
    return {
        {"Qm_7608_AD_Set_OffsetBinary",
         [](const char* h) { return Qm_7608_AD_Set_OffsetBinary(h, 1); }},
        {"Qm_7608_AD_Get", [&](const char* h) { return Qm_7608_AD_Get(h, 1, out.cells); }},
        {"Qm_7608_AD_Get_MultiChannel",
         [&](const char* h) { return Qm_7608_AD_Get_MultiChannel(h, 8, out.cells); }},
        {"Qm_7608_AD_Set_Range", [](const char* h) { return Qm_7608_AD_Set_Range(h, 3); }},
        {"Qm_7608_AD_Set_ScanSpeed",
         [](const char* h) { return Qm_7608_AD_Set_ScanSpeed(h, 255); }},
        {"Qm_7608_AD_Set_ChannelInterval",
         [](const char* h) { return Qm_7608_AD_Set_ChannelInterval(h, 1); }},
        {"Qm_7608_AD_Set_NumOfSampling",
         [](const char* h) { return Qm_7608_AD_Set_NumOfSampling(h, 1); }},
        {"Qm_7204_DA_Set_OffsetBinary",
         [](const char* h) { return Qm_7204_DA_Set_OffsetBinary(h, 0); }},
        {"Qm_7204_DA_Set_MultiChannel",
         [](const char* h) {
             // All four lie within -2048 to 4095, the range whose outer neighbours
             // NumberAndPointerCalls expects to be refused.
             const short values[4] = {0, -1, 2047, -2048};
             return Qm_7204_DA_Set_MultiChannel(h, 4, values);
         }},
        {"Qm_7204_DA_Set", [](const char* h) { return Qm_7204_DA_Set(h, 4, 4095); }},
        {"Qm_7204_DA_Get_MultiChannel",
         [&](const char* h) { return Qm_7204_DA_Get_MultiChannel(h, 4, out.cells); }},
        {"Qm_7204_DA_Get", [&](const char* h) { return Qm_7204_DA_Get(h, 1, out.cells); }},
        {"Qm_IO_Set_Do", [](const char* h) { return Qm_IO_Set_Do(h, 1); }},
        {"Qm_IO_Get_Do", [](const char* h) { return Qm_IO_Get_Do(h); }},
        {"Qm_IO_Get_Di", [](const char* h) { return Qm_IO_Get_Di(h); }},
        {"Qm_7x30_Get_Di", [](const char* h) { return Qm_7x30_Get_Di(h, 0); }},
        {"Qm_7x30_Get_Do", [](const char* h) { return Qm_7x30_Get_Do(h); }},
        {"Qm_7x30_Set_Do", [](const char* h) { return Qm_7x30_Set_Do(h, 1); }},
        {"Qm_Get_Firm_Version",
         [&](const char* h) { return Qm_Get_Firm_Version(h, out.text, 50); }},
        {"Qm_Set_IPAddress (new address)",
         [](const char* h) { return Qm_Set_IPAddress(kMac, h, 24); }},
    };
}

// Numbers and pointers out of range, each export's other arguments valid.
std::vector<HostileCall> NumberAndPointerCalls(Outputs& out) {
    // The calls run after this function has returned, so the lambdas copy the locals d and v and
    // take only out by reference. Copying out instead would leave Untouched looking at an object
    // no call can write to.
    const char* d = kDevice;
    std::vector<HostileCall> calls;
    auto add = [&](std::string name, std::function<int()> call, int expected = RC_BAD_ARGUMENT) {
        calls.push_back({std::move(name), std::move(call), expected});
    };
    // The accepted values are 0 and 1. The ends of int also expose narrowing before the check: the
    // low 16 bits of INT_MIN are 0, which would pass as a valid switch value.
    for (int v : {-1, 2, INT_MIN, INT_MAX}) {
        const std::string n = std::to_string(v);
        add("AD offset binary " + n, [=] { return Qm_7608_AD_Set_OffsetBinary(d, v); });
        add("DA offset binary " + n, [=] { return Qm_7204_DA_Set_OffsetBinary(d, v); });
        add("IO digital output " + n, [=] { return Qm_IO_Set_Do(d, v); });
        add("pin output " + n, [=] { return Qm_7x30_Set_Do(d, v); });
    }
    // Channels and counts run from 1 to 8, so 0 and 9 are the nearest values outside.
    for (int v : {0, 9, -1, INT_MIN, INT_MAX}) {
        const std::string n = std::to_string(v);
        add("AD channel " + n, [=, &out] { return Qm_7608_AD_Get(d, v, out.cells); });
        add("AD count " + n, [=, &out] { return Qm_7608_AD_Get_MultiChannel(d, v, out.cells); });
    }
    for (int v : {0, 5, -1, INT_MIN, INT_MAX}) {
        const std::string n = std::to_string(v);
        add("DA set channel " + n, [=] { return Qm_7204_DA_Set(d, v, 0); });
        add("DA get channel " + n, [=, &out] { return Qm_7204_DA_Get(d, v, out.cells); });
        // The array has four elements, so a count of 5 or INT_MAX has to be refused before any
        // value is read, or the read would run past its end.
        add("DA set count " + n, [=] {
            const short values[4] = {};
            return Qm_7204_DA_Set_MultiChannel(d, v, values);
        });
        add("DA get count " + n,
            [=, &out] { return Qm_7204_DA_Get_MultiChannel(d, v, out.cells); });
    }
    for (int v : {4, -1, INT_MIN, INT_MAX}) {
        add("AD range " + std::to_string(v), [=] { return Qm_7608_AD_Set_Range(d, v); });
    }
    // 256 cut down to a byte is 0, so the check has to see the full int.
    for (int v : {256, -1, INT_MIN, INT_MAX}) {
        add("AD scan speed " + std::to_string(v), [=] { return Qm_7608_AD_Set_ScanSpeed(d, v); });
    }
    // Here 0 is refused as well, unlike in the scan speed list above, which does not name it.
    for (int v : {0, 256, -1, INT_MIN, INT_MAX}) {
        const std::string n = std::to_string(v);
        add("AD channel interval " + n, [=] { return Qm_7608_AD_Set_ChannelInterval(d, v); });
        add("AD sample count " + n, [=] { return Qm_7608_AD_Set_NumOfSampling(d, v); });
    }
    for (int v : {3, -1, INT_MIN, INT_MAX}) {
        add("pin input selector " + std::to_string(v), [=] { return Qm_7x30_Get_Di(d, v); });
    }
    // -2049 and 4096 are one step outside the range. The casts give the list a single element
    // type, since SHRT_MIN and the plain literals are int.
    for (short v : {short(-2049), short(4096), short(SHRT_MIN), short(SHRT_MAX)}) {
        const std::string n = std::to_string(v);
        add("DA value " + n, [=] { return Qm_7204_DA_Set(d, 1, v); });
        // One bad value at the last checked position rejects the whole call.
        add("DA values ending in " + n, [=] {
            const short values[4] = {0, 1, 2, v};
            return Qm_7204_DA_Set_MultiChannel(d, 4, values);
        });
    }
    // Channel and count are valid in these rows, which leaves the null pointer as the only ground
    // for refusal.
    add("AD value null", [=] { return Qm_7608_AD_Get(d, 1, nullptr); });
    add("AD values null", [=] { return Qm_7608_AD_Get_MultiChannel(d, 8, nullptr); });
    add("DA set values null", [=] { return Qm_7204_DA_Set_MultiChannel(d, 4, nullptr); });
    add("DA get values null", [=] { return Qm_7204_DA_Get_MultiChannel(d, 4, nullptr); });
    add("DA value null", [=] { return Qm_7204_DA_Get(d, 1, nullptr); });
    add("firmware size 0", [=, &out] { return Qm_Get_Firm_Version(d, out.text, 0); });
    add("firmware text null", [=] { return Qm_Get_Firm_Version(d, nullptr, 50); });
    // Qm_Get_Dll_Version takes no host, so it is missing from HostExports and only its buffer and
    // size can be wrong.
    add("version size 0", [&out] { return Qm_Get_Dll_Version(out.text, 0); });
    add("version text null", [] { return Qm_Get_Dll_Version(nullptr, 50); });
    // The longest dotted address has 15 characters and needs 16 with its terminator, so 15 is the
    // largest size that is too small. The last test succeeds with exactly 16.
    for (int v : {15, 0, -1, INT_MIN}) {
        add("find size " + std::to_string(v),
            [=, &out] { return Qm_Get_IPAddress(kMac, out.text, v); });
    }
    add("find text null", [] { return Qm_Get_IPAddress(kMac, nullptr, 50); });
    // An IPv4 prefix length lies between 0 and 32.
    for (int v : {-1, 33, INT_MIN, INT_MAX}) {
        add("assign number " + std::to_string(v),
            [=] { return Qm_Set_IPAddress(kMac, kSubnetAddress, v); });
    }
    // The text is a well-formed address, so it has to be refused for its value, and as a bad
    // argument, not as an address outside the subnet.
    add("assign to the all-ones address",
        [] { return Qm_Set_IPAddress(kMac, "255.255.255.255", 24); });
    add(
        "assign outside the subnet", [] { return Qm_Set_IPAddress(kMac, "10.100.0.1", 24); },
        RC_NOT_IN_SUBNET);
    return calls;
}

class HostileArguments : public SimulatorTest {
  protected:
    HostileArguments() : SimulatorTest("0.0.0.0") {}

    // The base class starts the simulator, so it goes first. The reset comes before the counts are
    // taken, so that whatever it does to them is already in the baseline.
    void SetUp() override {
        SimulatorTest::SetUp();
        sim().control().Call("reset");
        before_ = Counts();
    }

    // Vectors are compared by position, so the order is fixed. The channel number in the last
    // test's message is the index here: 2 is setup, 3 is discovery.
    std::vector<long> Counts() {
        return {sim().Connections("command"), sim().Connections("pin"), sim().Connections("setup"),
                sim().Connections("discovery")};
    }

    // The calls must have been built on this same out, or the check for writes looks at the wrong
    // object. Marks are renewed before each call, so one call's write is not blamed on the next.
    void Run(const std::vector<HostileCall>& calls, Outputs& out) {
        for (const HostileCall& c : calls) {
            out.Reset();
            EXPECT_EQ(c.call(), c.expected) << c.name;
            EXPECT_TRUE(out.Untouched()) << c.name << ": an output was written";
        }
        // Compared once for the whole list, so a failure here tells that something was sent but
        // not by which call.
        EXPECT_EQ(Counts(), before_) << "connections (command, pin, setup) or discovery datagrams";
        ExpectNothingLeftBehind("hostile arguments");
    }

    std::vector<long> before_;
};

TEST_F(HostileArguments, HostTextsAreRefusedByEveryExport) {
    Outputs out;
    std::vector<HostileCall> calls;
    for (const auto& [exportName, call] : HostExports(out)) {
        for (const auto& [hostName, host] : BadHosts()) {
            // The lambda outlives the loop and the temporary list from HostExports, so it takes
            // its own copy of the function. The copied host is a bare pointer, valid because
            // BadHosts keeps its texts in statics.
            calls.push_back({exportName + " with host " + hostName,
                             [call = call, host = host] { return call(host); }});
        }
    }
    Run(calls, out);
}

TEST_F(HostileArguments, HardwareAddressesAreRefused) {
    Outputs out;
    std::vector<HostileCall> calls;
    for (const auto& [macName, mac] : BadMacs()) {
        calls.push_back({"find with mac " + macName,
                         [mac = mac, &out] { return Qm_Get_IPAddress(mac, out.text, 50); }});
        calls.push_back({"assign with mac " + macName,
                         [mac = mac] { return Qm_Set_IPAddress(mac, kSubnetAddress, 24); }});
    }
    Run(calls, out);
}

TEST_F(HostileArguments, NumbersAndPointersAreRefused) {
    Outputs out;
    Run(NumberAndPointerCalls(out), out);
}

// The counters the tests above rely on do see each kind of traffic: one
// valid call per channel moves its count by one.
TEST_F(HostileArguments, TheCountsSeeAValidCallOnEveryChannel) {
    // Error codes are negative, so any result from 0 up is a state read from the device. The state
    // itself does not matter here.
    EXPECT_GE(Qm_IO_Get_Di(kDevice), 0);
    EXPECT_GE(Qm_7x30_Get_Do(kDevice), 0);
    char found[16];
    // Discovery is asked for the hardware address the simulator itself reports, so that there is a
    // device to answer.
    EXPECT_EQ(Qm_Get_IPAddress(sim().control().Get("mac").c_str(), found, sizeof(found)), RC_OK);
    EXPECT_EQ(Qm_Set_IPAddress(kMac, kSubnetAddress, 24), RC_OK);
    const std::vector<long> after = Counts();
    // Stops the test on a mismatch, because the loop indexes both vectors with one counter.
    ASSERT_EQ(after.size(), before_.size());
    // The step must be exactly one: a call that connected twice would fail here too.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], before_[i] + 1) << "channel " << i;
    ExpectNothingLeftBehind("valid calls");
}

}  // namespace
}  // namespace qmevidence
