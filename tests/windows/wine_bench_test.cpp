// The Windows build of the library against the Linux simulator: run under
// Wine in the host namespace of a bench of three simulated modules by
// tests/windows/wine_bench.sh. Module K's hardware address and the address it
// starts at come from the bench's module table (bench_modules.h); the host
// side is 10.77.0.1/24.
//
// Wine's arp adds no neighbour entry, so a stand-in arp.exe records the
// command line instead and the bench script has added the entries for the
// new addresses itself; the script checks the setup records of the module
// that took its new address afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Qm_Nio.h"
#include "arp_standin.h"
#include "bench_modules.h"
#include "link/link.h"
#include "session_probe.h"

namespace {

constexpr int kShortTimeout = 500;

std::string Mac(int k, char separator = '-') { return qmtest::BenchMac(k, separator); }

// Module 1's address, where the exchanges of the device exports go.
const char* Module1() { return qmtest::BenchModules::Current().Ip(1).c_str(); }

class WineBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Qm_Open(), RC_OK);
        ASSERT_EQ(qmtest::SessionBroadcastText(), "10.77.0.255");
        qm::SetDefaultReplyTimeout(kShortTimeout);
    }
    void TearDown() override {
        qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
        Qm_Close();
    }
};

TEST_F(WineBench, DiscoveryFindsEachOfSeveralModules) {
    for (int k = 1; k <= 3; ++k) {
        for (char separator : {'-', ':'}) {
            char text[50] = "untouched";
            EXPECT_EQ(Qm_Get_IPAddress(Mac(k, separator).c_str(), text, 50), RC_OK) << k;
            EXPECT_EQ(std::string(text), qmtest::BenchIp(k)) << k;
        }
    }
    char text[50] = "untouched";
    EXPECT_EQ(Qm_Get_IPAddress("02-11-22-33-44-7E", text, 50), RC_DEVICE_NOT_FOUND);
    EXPECT_STREQ(text, "");
}

TEST_F(WineBench, DigitalAndPinFunctions) {
    for (int state : {1, 0}) {
        EXPECT_EQ(Qm_IO_Set_Do(Module1(), state), RC_OK) << state;
        EXPECT_EQ(Qm_IO_Get_Do(Module1()), state) << state;
        EXPECT_EQ(Qm_7x30_Set_Do(Module1(), state), RC_OK) << state;
        EXPECT_EQ(Qm_7x30_Get_Do(Module1()), state) << state;
    }
    EXPECT_EQ(Qm_IO_Get_Di(Module1()), 0);
    EXPECT_EQ(Qm_7x30_Get_Di(Module1(), 0), 0);
    char text[50] = "untouched";
    EXPECT_EQ(Qm_Get_Firm_Version(Module1(), text, 50), RC_OK);
    EXPECT_STREQ(text, "DEVSIM FW Ver 1.00.0");
}

TEST_F(WineBench, AnalogFunctions) {
    EXPECT_EQ(Qm_7608_AD_Set_OffsetBinary(Module1(), 0), RC_OK);
    EXPECT_EQ(Qm_7608_AD_Set_Range(Module1(), 0), RC_OK);
    EXPECT_EQ(Qm_7608_AD_Set_ScanSpeed(Module1(), 0), RC_OK);
    EXPECT_EQ(Qm_7608_AD_Set_ChannelInterval(Module1(), 1), RC_OK);
    EXPECT_EQ(Qm_7608_AD_Set_NumOfSampling(Module1(), 10), RC_OK);
    // The simulator's sums average to the channel number at 10 samples.
    short one = 0;
    EXPECT_EQ(Qm_7608_AD_Get(Module1(), 3, &one), RC_OK);
    EXPECT_EQ(one, 3);
    short all[8] = {};
    EXPECT_EQ(Qm_7608_AD_Get_MultiChannel(Module1(), 8, all), RC_OK);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(all[i], i + 1) << i;

    EXPECT_EQ(Qm_7204_DA_Set_OffsetBinary(Module1(), 0), RC_OK);
    const short written[4] = {1, 2, 3, 4095};
    EXPECT_EQ(Qm_7204_DA_Set_MultiChannel(Module1(), 4, written), RC_OK);
    const short partial[2] = {0x123, -2048};
    EXPECT_EQ(Qm_7204_DA_Set_MultiChannel(Module1(), 2, partial), RC_OK);
    EXPECT_EQ(Qm_7204_DA_Set(Module1(), 3, 77), RC_OK);
    short read[4] = {};
    EXPECT_EQ(Qm_7204_DA_Get_MultiChannel(Module1(), 4, read), RC_OK);
    const short expected[4] = {0x123, 2048, 77, 4095};  // -2048 goes out as 4096 - 2048
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read[i], expected[i]) << i;
    short single = 0;
    EXPECT_EQ(Qm_7204_DA_Get(Module1(), 4, &single), RC_OK);
    EXPECT_EQ(single, 4095);
}

TEST_F(WineBench, NobodyAtTheAddress) {
    // Nothing answers the neighbour query for this address.
    EXPECT_EQ(Qm_IO_Get_Di("10.77.0.99"), RC_CONNECT_TIMEOUT);
}

// The bench script has put a neighbour entry 10.77.0.60 -> module 2 in place.
TEST_F(WineBench, AssignmentEndToEnd) {
    ASSERT_TRUE(qmtest::ArpStandIn::Present());
    qmtest::ArpStandIn::Reset();
    ASSERT_EQ(Qm_Set_IPAddress(Mac(2, ':').c_str(), "10.77.0.60", 20), RC_OK);
    // The command line, byte for byte, with the dashes the system's arp wants.
    char system[MAX_PATH];
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    const std::string arp = std::string(system, n) + "\\arp.exe";
    EXPECT_EQ(qmtest::ArpStandIn::Calls(),
              std::vector<std::string>{"\"" + arp + "\" -s 10.77.0.60 " + Mac(2) + " "});
    // The module takes the address when the setup session ends.
    std::string found;
    for (int i = 0; i < 20 && found != "10.77.0.60"; ++i) {
        char text[50] = "";
        if (Qm_Get_IPAddress(Mac(2).c_str(), text, 50) == RC_OK) found = text;
        if (found != "10.77.0.60") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(found, "10.77.0.60");
}

// A hardware address that nobody has: the setup connection fails, and the
// library puts the neighbour table back as it was for the address. The bench
// script has put an administrator's permanent entry 10.77.0.61 -> another
// address nobody has, and one 10.77.0.64 -> this very address; 10.77.0.63
// has no entry.
TEST_F(WineBench, FailedAssignmentPutsTheTableBack) {
    char system[MAX_PATH];
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    const std::string arp = "\"" + std::string(system, n) + "\\arp.exe\"";
    const struct {
        const char* name;
        std::string ip;
        std::vector<std::string> restore;  // the calls after `-s ip mac`
    } cases[] = {
        {"no entry", "10.77.0.63", {" -d 10.77.0.63"}},
        {"administrator's entry", "10.77.0.61", {" -s 10.77.0.61 02-11-22-33-44-0D "}},
        {"administrator's entry for this address", "10.77.0.64", {}},
    };
    for (const auto& c : cases) {
        qmtest::ArpStandIn::Reset();
        EXPECT_EQ(Qm_Set_IPAddress("02-11-22-33-44-0C", c.ip.c_str(), 0), RC_CONNECT_TIMEOUT)
            << c.name;
        std::vector<std::string> expected{arp + " -s " + c.ip + " 02-11-22-33-44-0C "};
        for (const std::string& call : c.restore) expected.push_back(arp + call);
        EXPECT_EQ(qmtest::ArpStandIn::Calls(), expected) << c.name;
    }
}

TEST_F(WineBench, ArpThatFailsStopsBeforeAnyTraffic) {
    qmtest::ArpStandIn::Reset();
    qmtest::ArpStandIn::SetMode("fail");
    EXPECT_EQ(Qm_Set_IPAddress(Mac(3).c_str(), "10.77.0.62", 0), RC_ARP_FAILED);
    EXPECT_EQ(qmtest::ArpStandIn::Calls().size(), 1u);
    qmtest::ArpStandIn::Reset();
    // Module 3 kept its address: nothing reached it.
    char text[50] = "";
    EXPECT_EQ(Qm_Get_IPAddress(Mac(3).c_str(), text, 50), RC_OK);
    EXPECT_EQ(std::string(text), qmtest::BenchIp(3));
}

}  // namespace
