// The arp command of Qm_Set_IPAddress, through the recording stand-in that
// the test runner puts in place of the system's command: the command line it
// gets, what happens when it cannot run, and that a failed assignment takes
// its neighbour entry back without losing the entry that the table held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include "arp_standin.h"
#include "link_fixture.h"

namespace qmtest {
namespace {

constexpr int kSetupPort = 9999;
constexpr int kTriggerPort = 1;
const char* const kMac = "02-11-22-33-44-55";

class ArpCommandTest : public LinkTest {
  protected:
    void SetUp() override {
        if (!ArpStandIn::Present()) GTEST_SKIP() << "needs the arp stand-in of the test runner";
        LinkTest::SetUp();
        ArpStandIn::Reset();
        // The loopback address of this test is inside 127.255.255.255.
        ASSERT_EQ(OpenWithBroadcast("127.255.255.255"), RC_OK);
    }
    void TearDown() override {
        if (!ArpStandIn::Present()) return;
        ArpStandIn::Reset();
        LinkTest::TearDown();
    }
};

std::vector<Step> AcceptingModule() {
    return {SendText("HELO"), ReadN(1), SendText("OK"), AwaitClientClose()};
}

TEST_F(ArpCommandTest, SuccessfulAssignmentKeepsTheEntry) {
    for (const char* mac : {"02-11-22-33-44-55", "02:11:22:33:44:55"}) {
        ArpStandIn::Reset();
        ScriptedPeer setup(host, kSetupPort, AcceptingModule());
        ASSERT_EQ(Qm_Set_IPAddress(mac, host.c_str(), 0), RC_OK) << mac;
        setup.WaitFinished(1);
        EXPECT_EQ(ArpStandIn::Calls(), std::vector<std::string>{ArpStandIn::SetRecord(host, mac)})
            << mac;
    }
}

TEST_F(ArpCommandTest, FailedAssignmentTakesTheEntryBack) {
    const struct {
        const char* name;
        std::vector<Step> module;
        int result;
    } cases[] = {
        {"module silent", {AwaitClientClose()}, RC_RECEIVE_TIMEOUT},
        {"connection breaks during S0",
         {SendText("HELO"), ReadN(1), SendText("OK"), ReadN(1), ResetNow()},
         RC_CLOSE_NO_CONNECTION},
    };
    for (const auto& c : cases) {
        ArpStandIn::Reset();
        ScriptedPeer setup(host, kSetupPort, c.module);
        EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), c.result) << c.name;
        setup.WaitFinished(1);
        const std::vector<std::string> expected{ArpStandIn::SetRecord(host, kMac),
                                                ArpStandIn::DeleteRecord(host)};
        EXPECT_EQ(ArpStandIn::Calls(), expected) << c.name;
    }
    // Nothing listens at all: the setup connection is refused or times out.
    ArpStandIn::Reset();
    EXPECT_NE(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_OK);
    EXPECT_EQ(ArpStandIn::Calls().size(), 2u);
}

TEST_F(ArpCommandTest, ArpThatCannotRunStopsBeforeAnyTraffic) {
    const struct {
        const char* name;
        const char* mode;
        bool startable;
        size_t calls;
    } cases[] = {
        {"the command fails", "fail", true, 1},
        {"the command hangs and is ended at the bound", "hang", true, 1},
        {"the command cannot be started", "", false, 0},
    };
    for (const auto& c : cases) {
        ArpStandIn::Reset();
        ArpStandIn::SetMode(c.mode);
        ArpStandIn::Startable(c.startable);
        ScriptedPeer trigger(host, kTriggerPort, {AwaitClientClose()});
        ScriptedPeer setup(host, kSetupPort, AcceptingModule());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_ARP_FAILED) << c.name;
        const auto took = std::chrono::steady_clock::now() - start;
        // The wait is bounded (5 s), not the command's 30 s.
        EXPECT_LT(took, std::chrono::seconds(15)) << c.name;
        EXPECT_EQ(trigger.connections(), 0) << c.name;
        EXPECT_EQ(setup.connections(), 0) << c.name;
        EXPECT_EQ(ArpStandIn::Calls().size(), c.calls) << c.name;
    }
}

#if !defined(_WIN32)
// Runs `ip` with the arguments in this test's private namespace.
int Ip(const std::string& arguments) { return std::system(("ip " + arguments).c_str()); }

// The neighbour table held an entry for the address before the assignment,
// on the private namespace's bridge (the stand-in leaves the table as it
// is). A failed assignment puts an administrator's permanent entry back as
// it was and never deletes it; any other entry, and none, it deletes. Many
// other entries in the table must not hide the one for the address.
TEST_F(ArpCommandTest, FailedAssignmentRestoresWhatTheTableHeld) {
    const struct {
        const char* name;
        const char* entry;  // `ip neigh` arguments after the address, or none
        int others;
        std::vector<std::string> restore;  // the calls after `-s ip mac`
    } cases[] = {
        {"no entry", nullptr, 0, {"delete"}},
        {"learned entry", "lladdr 02:aa:bb:cc:dd:ee nud reachable", 0, {"delete"}},
        {"administrator's entry",
         "lladdr 02:aa:bb:cc:dd:ee nud permanent",
         0,
         {"02-AA-BB-CC-DD-EE"}},
        {"administrator's entry among 300",
         "lladdr 02:aa:bb:cc:dd:0f nud permanent",
         300,
         {"02-AA-BB-CC-DD-0F"}},
        {"permanent entry for this very module", "lladdr 02:11:22:33:44:55 nud permanent", 0, {}},
    };
    for (const auto& c : cases) {
        ArpStandIn::Reset();
        ASSERT_EQ(Ip("neigh flush dev qmtest0 nud all"), 0);
        if (c.others > 0) {
            FILE* batch = popen("ip -batch -", "w");
            ASSERT_NE(batch, nullptr);
            for (int i = 0; i < c.others; ++i) {
                std::fprintf(batch,
                             "neigh replace 10.99.%d.%d lladdr 02:00:00:00:%02x:%02x"
                             " dev qmtest0 nud permanent\n",
                             1 + i / 200, 1 + i % 200, i / 256, i % 256);
            }
            ASSERT_EQ(pclose(batch), 0) << c.name;
        }
        if (c.entry != nullptr) {
            ASSERT_EQ(Ip("neigh replace " + host + " " + c.entry + " dev qmtest0"), 0) << c.name;
        }
        ScriptedPeer setup(host, kSetupPort, {AwaitClientClose()});
        EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_RECEIVE_TIMEOUT) << c.name;
        setup.WaitFinished(1);
        std::vector<std::string> expected{ArpStandIn::SetRecord(host, kMac)};
        for (const std::string& call : c.restore) {
            expected.push_back(call == "delete" ? ArpStandIn::DeleteRecord(host)
                                                : ArpStandIn::SetRecord(host, call));
        }
        EXPECT_EQ(ArpStandIn::Calls(), expected) << c.name;
    }
    Ip("neigh flush dev qmtest0 nud all");
}

void NothingOnSignal(int) {}

// The 5 s bound holds under a storm of signals (each interrupting the wait):
// it is a deadline, not a wait restarted after every interruption. The storm
// ends after 12 s so that a wait that restarts would end too, but late.
TEST_F(ArpCommandTest, SignalsDoNotStretchTheBound) {
    struct sigaction action {};
    action.sa_handler = NothingOnSignal;  // no SA_RESTART: every signal interrupts
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    ArpStandIn::SetMode("hang");
    const pthread_t caller = pthread_self();
    std::atomic<bool> done{false};
    std::thread storm([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        while (!done && std::chrono::steady_clock::now() < end) {
            pthread_kill(caller, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_ARP_FAILED);
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    storm.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_LT(took, std::chrono::seconds(9));
    EXPECT_EQ(ArpStandIn::Calls().size(), 1u);
}

// A caller that ignores SIGCHLD (as daemons do) has its children reaped by
// the system; the command's result must still be the command's.
TEST_F(ArpCommandTest, ResultDoesNotDependOnTheCallersChildSignal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    {
        ScriptedPeer setup(host, kSetupPort, AcceptingModule());
        EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_OK);
        setup.WaitFinished(1);
        EXPECT_EQ(ArpStandIn::Calls(), std::vector<std::string>{ArpStandIn::SetRecord(host, kMac)});
    }
    ArpStandIn::Reset();
    ArpStandIn::SetMode("fail");
    ScriptedPeer setup(host, kSetupPort, AcceptingModule());
    EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_ARP_FAILED);
    EXPECT_EQ(setup.connections(), 0);
    sigaction(SIGCHLD, &previous, nullptr);
}

// A caller may have closed its standard descriptors; the command still gets
// all three, on /dev/null, and not the caller's files.
TEST_F(ArpCommandTest, StandardDescriptorsAreNullWhateverTheCallerClosed) {
    const struct {
        const char* name;
        std::vector<int> closed;
    } cases[] = {{"none closed", {}},
                 {"stdin closed", {0}},
                 {"stdout closed", {1}},
                 {"all three closed", {0, 1, 2}}};
    for (const auto& c : cases) {
        ArpStandIn::Reset();
        ScriptedPeer setup(host, kSetupPort, AcceptingModule());
        int saved[3];
        for (int fd = 0; fd < 3; ++fd) saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        for (int fd : c.closed) close(fd);
        const int rc = Qm_Set_IPAddress(kMac, host.c_str(), 0);
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
        }
        EXPECT_EQ(rc, RC_OK) << c.name;
        setup.WaitFinished(1);
        EXPECT_EQ(ArpStandIn::Calls(), std::vector<std::string>{ArpStandIn::SetRecord(host, kMac)})
            << c.name;
    }
}
#endif

}  // namespace
}  // namespace qmtest
