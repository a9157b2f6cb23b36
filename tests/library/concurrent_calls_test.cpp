// Calls from several threads at once, each to a module of its own, and
// Qm_Close while a call is in flight. Runs on every platform the link tests
// run on (on Windows under Wine: each socket with its own event object).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr int kCommandPort = 14001;

class ConcurrentCalls : public LinkTest {};

std::string DigitalReply(int value) {
    char text[8];
    std::snprintf(text, sizeof(text), "A00 %02X\r", value);
    return text;
}

TEST_F(ConcurrentCalls, EachThreadGetsItsOwnModulesAnswers) {
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 6;
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    std::vector<std::string> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.push_back(LoopbackFor(host + "/module" + std::to_string(t)));
        peers.push_back(std::make_unique<ScriptedPeer>(
            hosts.back(), kCommandPort,
            std::vector<std::vector<Step>>{{ReadLine(), SendText(DigitalReply(0x10 + t))}}));
        ASSERT_TRUE(peers.back()->listening());
    }
    // One more module that accepts and never answers, called meanwhile.
    const std::string silentHost = LoopbackFor(host + "/silent");
    ScriptedPeer silent(silentHost, kCommandPort, {ReadLine(), AwaitClientClose()});

    std::vector<std::vector<int>> results(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i)
                results[t].push_back(Qm_IO_Get_Di(hosts[t].c_str()));
        });
    }
    threads.emplace_back([&] { results[kThreads].push_back(Qm_IO_Get_Di(silentHost.c_str())); });
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], std::vector<int>(kCallsEach, 0x10 + t)) << "thread " << t;
        EXPECT_EQ(peers[t]->connections(), kCallsEach) << "thread " << t;
    }
    EXPECT_EQ(results[kThreads], std::vector<int>{RC_RECEIVE_TIMEOUT});
}

TEST_F(ConcurrentCalls, CloseWaitsForTheCallInFlightAndRefusesLaterOnes) {
    // Long enough that the call is surely still waiting when Qm_Close starts.
    qm::SetDefaultReplyTimeout(1500);
    ScriptedPeer silent(host, kCommandPort, {ReadLine(), AwaitClientClose()});
    int inFlight = 0;
    const auto callerStarted = std::chrono::steady_clock::now();
    std::thread caller([&] { inFlight = Qm_IO_Get_Di(host.c_str()); });
    // The module has the call's connection: the call is in flight.
    for (int i = 0; i < 500 && silent.connections() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(silent.connections(), 1);
    EXPECT_EQ(Qm_Close(), RC_OK);
    // Qm_Close came back only after the call had ended: the call's reply wait
    // (1500 ms) began after its thread started. (A flag set by the thread after
    // the call returns could still be unset here, so the clock tells.)
    const auto closeTook = std::chrono::steady_clock::now() - callerStarted;
    EXPECT_GE(closeTook, std::chrono::milliseconds(1500));
    caller.join();
    EXPECT_EQ(inFlight, RC_RECEIVE_TIMEOUT);
    EXPECT_EQ(Qm_IO_Get_Di(host.c_str()), RC_NOT_READY);
    EXPECT_EQ(silent.connections(), 1);
    ASSERT_EQ(Qm_Open(), RC_OK);
}

}  // namespace
}  // namespace qmtest
