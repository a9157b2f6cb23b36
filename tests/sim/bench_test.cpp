// qm-devsim on the bench network (scripts/netbench.sh): broadcast discovery,
// the ARP method and a setup session that moves a module to a new address.
// Runs inside the bench's host namespace, started by qm_add_bench_test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "bench_modules.h"
#include "net_client.h"
#include "setup_records.h"
#include "sim_control.h"

namespace simtest {
namespace {

constexpr std::uint16_t kDiscoveryPort = 30718;
constexpr std::uint16_t kSetupPort = 9999;
constexpr std::uint16_t kCommandPort = 14001;
const std::string kBroadcast = "10.77.0.255";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set: run through netbench.sh exec");
    return value;
}

qmsim::SimControl Module(int k) {
    return qmsim::SimControl(Env("QM_BENCH_STATE") + "/" + Env("QM_BENCH_NAME") + "-m" +
                             std::to_string(k) + ".ctl");
}

std::string ModuleIp(int k) { return qmtest::BenchIp(k); }
// The hardware address as the hex digits of its six bytes, "021122334401".
std::string ModuleMacHex(int k) {
    std::string hex;
    for (char c : qmtest::BenchMac(k))
        if (c != '-') hex += c;
    return hex;
}

// Polls a module's address until it is `expected` or 3 s have passed.
std::string AwaitAddress(qmsim::SimControl& module, const std::string& expected) {
    std::string address;
    for (int i = 0; i < 60; ++i) {
        address = module.Get("ip");
        if (address == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return address;
}

// Every discovery reply that comes within `window_ms`, by sender address.
std::map<std::string, Datagram> Discover(int window_ms = 700) {
    UdpClient client;
    client.SendTo(kBroadcast, kDiscoveryPort, kDiscoveryQuery);
    std::map<std::string, Datagram> replies;
    const auto end = Clock::now() + std::chrono::milliseconds(window_ms);
    while (auto reply = client.Receive(MillisLeft(end))) replies[reply->source_ip] = *reply;
    return replies;
}

// Starts a TCP connection to ip:port and gives up after a moment; only the
// first packet matters.
void Knock(const std::string& ip, std::uint16_t port) {
    try {
        TcpClient client(ip, port, 300);
    } catch (const std::exception&) {
        // refused or timed out: expected for port 1
    }
}

void StaticNeighbour(const std::string& ip, int module) {
    const std::string mac = qmtest::BenchMac(module, ':');
    const std::string command = "ip neigh replace " + ip + " lladdr " + mac + " dev " +
                                Env("QM_BENCH_HOST_IF") + " nud permanent";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(BenchDiscovery, EveryModuleAnswersTheBroadcast) {
    const int modules = std::stoi(Env("QM_BENCH_MODULES"));
    ASSERT_GE(modules, 2);
    auto replies = Discover();
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(modules));
    for (int k = 1; k <= modules; ++k) {
        ASSERT_TRUE(replies.count(ModuleIp(k))) << "no reply from module " << k;
        const Datagram& reply = replies[ModuleIp(k)];
        EXPECT_EQ(reply.bytes.size(), 30u);
        EXPECT_EQ(qmsim::HexOf(reply.bytes.substr(24)), ModuleMacHex(k));
        EXPECT_EQ(reply.source_port, kDiscoveryPort);
    }
}

TEST(BenchDiscovery, AFaultOnOneModuleLeavesTheOthers) {
    auto second = Module(2);
    second.Fault("discovery", "long");
    auto replies = Discover();
    second.ClearFaults();
    EXPECT_EQ(replies[ModuleIp(1)].bytes.size(), 30u);
    EXPECT_EQ(replies[ModuleIp(2)].bytes.size(), 31u);
}

TEST(BenchArp, ModuleTakesTheAddressOfTheFirstPacketToPortOne) {
    auto first = Module(1);
    auto second = Module(2);
    const std::string new_ip = "10.77.0.50";
    StaticNeighbour(new_ip, 1);
    Knock(new_ip, 1);
    EXPECT_EQ(AwaitAddress(first, new_ip), new_ip);
    EXPECT_EQ(second.Get("ip"), ModuleIp(2)) << "the packet was not for module 2";

    Received version = Exchange(new_ip, kCommandPort, "v\r", 25);
    EXPECT_EQ(version.bytes.size(), 25u) << "command channel on the new address";
    auto replies = Discover();
    ASSERT_TRUE(replies.count(new_ip));
    EXPECT_EQ(qmsim::HexOf(replies[new_ip].bytes.substr(24)), ModuleMacHex(1));
    EXPECT_FALSE(replies.count(ModuleIp(1))) << "the old address is gone";
}

TEST(BenchArp, PacketsToOtherPortsDoNotMoveTheModule) {
    auto second = Module(2);
    StaticNeighbour("10.77.0.51", 2);
    Knock("10.77.0.51", 2);
    Knock("10.77.0.51", 14001);
    // Let both packets reach the module before looking (it adopts within ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(second.Get("ip"), ModuleIp(2));
}

TEST(BenchSetup, InvalidSessionKeepsTheAddress) {
    auto module = Module(1);
    auto lines = RecordLines({10, 77, 0, 60});
    lines.pop_back();  // no end record
    TcpClient client(ModuleIp(1), kSetupPort);
    RunSetupSession(client, lines);
    client.Close();
    EXPECT_EQ(module.Lines("get setup").at(1), "state failed");
    EXPECT_EQ(module.Get("ip"), ModuleIp(1));
}

TEST(BenchSetup, RecordsGiveTheModuleItsNewAddress) {
    auto module = Module(1);
    const std::string new_ip = "10.77.0.60";
    TcpClient client(ModuleIp(1), kSetupPort);
    Received end = RunSetupSession(client, RecordLines({10, 77, 0, 60}, 7));
    EXPECT_EQ(end.ending, Ending::kClosed) << "the module hangs up after RS";
    EXPECT_EQ(AwaitAddress(module, new_ip), new_ip);
    auto setup = module.Lines("get setup");
    EXPECT_EQ(setup.at(3), "number 7");
    EXPECT_EQ(setup.at(4), "applied yes");
    EXPECT_EQ(Exchange(new_ip, kCommandPort, "o\r", 7).bytes, "A00 00\r");
    auto replies = Discover();
    EXPECT_TRUE(replies.count(new_ip));
    EXPECT_EQ(replies.size(), 1u);
}

}  // namespace
}  // namespace simtest
