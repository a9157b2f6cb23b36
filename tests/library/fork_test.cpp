// fork() while other threads are inside the library: the child has only the
// thread that forked, so the calls in flight and an assignment under way in
// the parent must not be waited for there. Each child runs under a deadline;
// one that hangs is killed and fails the test.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "arp_standin.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr int kCommandPort = 14001;
constexpr int kSetupPort = 9999;

// Runs body in a forked child and gives its exit status, or -1 when it had
// not ended after deadlineMs (it is then killed).
int InChild(const std::function<int()>& body, int deadlineMs) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    if (child < 0) return -2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Waits until the peer has a connection, that is until a call is in flight.
void AwaitConnection(ScriptedPeer& peer) {
    for (int i = 0; i < 500 && peer.connections() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(peer.connections(), 0);
}

class ForkTest : public LinkTest {};

// A call of another thread is in flight at the fork: in the child a device
// call works and Qm_Close returns at once (the parent's call is not the
// child's to wait for).
TEST_F(ForkTest, ChildClosesWhileTheParentHasACallInFlight) {
    qm::SetDefaultReplyTimeout(2000);
    ScriptedPeer silent(host, kCommandPort, {ReadLine(), AwaitClientClose()});
    int parentResult = 0;
    std::thread caller([&] { parentResult = Qm_IO_Get_Di(host.c_str()); });
    AwaitConnection(silent);
    const std::string refused = LoopbackFor(host + "/nobody");
    const int child = InChild(
        [&] {
            // Nothing listens there: refused at once, the call itself works.
            if (Qm_IO_Get_Di(refused.c_str()) >= 0) return 2;
            if (Qm_Close() != RC_OK) return 3;
            return Qm_IO_Get_Di(refused.c_str()) == RC_NOT_READY ? 0 : 4;
        },
        1000);
    caller.join();
    EXPECT_EQ(child, 0) << "-1: the child hung";
    EXPECT_EQ(parentResult, RC_RECEIVE_TIMEOUT);
}

// Many forks while four threads keep making short calls: whatever a thread
// was doing at the fork (being admitted, leaving), the child closes at once.
TEST_F(ForkTest, ChildClosesWhateverTheOtherThreadsWereDoing) {
    const std::string refused = LoopbackFor(host + "/nobody");
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            while (!stop) Qm_IO_Get_Di(refused.c_str());
        });
    }
    int hung = 0, failed = 0;
    for (int i = 0; i < 40; ++i) {
        const int child = InChild([] { return Qm_Close() == RC_OK ? 0 : 1; }, 1000);
        hung += child == -1;
        failed += child != 0 && child != -1;
    }
    stop = true;
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}

// An assignment of another thread holds the one-at-a-time turn at the fork:
// in the child an assignment of its own still runs.
TEST_F(ForkTest, ChildAssignsWhileTheParentIsAssigning) {
    if (!ArpStandIn::Present()) GTEST_SKIP() << "needs the arp stand-in of the test runner";
    ArpStandIn::Reset();
    ASSERT_EQ(OpenWithBroadcast("127.255.255.255"), RC_OK);
    qm::SetDefaultReplyTimeout(2000);
    ScriptedPeer silentSetup(host, kSetupPort, {AwaitClientClose()});
    int parentResult = 0;
    std::thread assigner(
        [&] { parentResult = Qm_Set_IPAddress("02-11-22-33-44-55", host.c_str(), 0); });
    AwaitConnection(silentSetup);
    // Nothing listens at the child's address: its assignment ends at once
    // with the refused setup connection, once it has its turn.
    const std::string other = LoopbackFor(host + "/other");
    const int child = InChild(
        [&] {
            const int rc = Qm_Set_IPAddress("02-11-22-33-44-66", other.c_str(), 0);
            return rc < 0 && rc != RC_ARP_FAILED && rc != RC_NOT_READY ? 0 : 10;
        },
        1500);
    assigner.join();
    EXPECT_EQ(child, 0) << "-1: the child hung";
    EXPECT_EQ(parentResult, RC_RECEIVE_TIMEOUT);
    ArpStandIn::Reset();
    ASSERT_EQ(Qm_Open(), RC_OK);
}

}  // namespace
}  // namespace qmtest
#endif
