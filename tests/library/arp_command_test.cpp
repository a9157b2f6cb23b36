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
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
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

// With QM_NIO_INTERFACE the entry is made, and taken back, on the chosen
// interface; the session is opened here on a list of one named interface
// whose subnet holds the test's loopback address.
TEST_F(ArpCommandTest, ChosenInterfaceGoesToTheCommand) {
    static std::uint32_t interfaceAddress;
    interfaceAddress = address;
    const auto lister = [](qm::platform::InterfaceEntry* entries, int, int* count) {
        entries[0] = qm::platform::InterfaceEntry{};
        entries[0].address = interfaceAddress;
        qm::ParseDottedText("255.0.0.0", &entries[0].netmask);
        std::snprintf(entries[0].name, sizeof(entries[0].name), "qmarp0");
        *count = 1;
        return qm::platform::ListResult::Ok;
    };
    const auto choice = [](char* out, int size) {
        std::snprintf(out, static_cast<std::size_t>(size), "qmarp0");
        return 6;
    };
    ASSERT_EQ(qm::OpenSession(lister, choice), RC_OK);

    ArpStandIn::Reset();
    {
        ScriptedPeer setup(host, kSetupPort, AcceptingModule());
        ASSERT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_OK);
        setup.WaitFinished(1);
    }
    EXPECT_EQ(ArpStandIn::Calls(),
              std::vector<std::string>{ArpStandIn::SetRecordOn(host, kMac, "qmarp0", host)});

    ArpStandIn::Reset();
    {
        ScriptedPeer setup(host, kSetupPort, {AwaitClientClose()});
        EXPECT_EQ(Qm_Set_IPAddress(kMac, host.c_str(), 0), RC_RECEIVE_TIMEOUT);
        setup.WaitFinished(1);
    }
    const std::vector<std::string> expected{ArpStandIn::SetRecordOn(host, kMac, "qmarp0", host),
                                            ArpStandIn::DeleteRecordOn(host, "qmarp0", host)};
    EXPECT_EQ(ArpStandIn::Calls(), expected);
}

// A new address of digits and dots that is not four decimal parts is refused
// before anything runs: the classic short forms name other addresses (the
// subnet's broadcast and network address, 0.0.0.0).
TEST_F(ArpCommandTest, ShortDottedAddressesAreRefusedBeforeTheCommand) {
    for (const char* ip : {"127.1", "127.255.65535", "127.16777215", "127.0.0", "0", "2130706433",
                           "127.0.0.1.", "127..0.1"}) {
        ArpStandIn::Reset();
        EXPECT_EQ(Qm_Set_IPAddress(kMac, ip, 0), RC_BAD_ARGUMENT) << ip;
        EXPECT_TRUE(ArpStandIn::Calls().empty()) << ip;
    }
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

// What the namespace's neighbour table holds for the address: "" for no
// complete entry, else the hardware address, with " permanent" for an
// administrator's entry.
std::string TableEntry(const std::string& ip) {
    qm::platform::NeighbourEntry entry;
    if (qm::platform::ReadNeighbourEntry(ip.c_str(), nullptr, &entry) !=
        qm::platform::NeighbourLookup::Found)
        return "";
    char text[32];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X%s", entry.hardware[0],
                  entry.hardware[1], entry.hardware[2], entry.hardware[3], entry.hardware[4],
                  entry.hardware[5], entry.permanent ? " permanent" : "");
    return text;
}

// Runs call on a thread of its own whose process cannot use clone3 (it
// fails with ENOSYS, as on kernels before 5.3), so that the library takes its
// vfork path. The filter stays with that thread only.
int WithoutClone3(const std::function<int()>& call) {
    int result = 0;
    std::thread thread([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            result = -99999;
            return;
        }
        result = call();
    });
    thread.join();
    return result;
}

// The two ways the library starts the command.
const struct StartPath {
    const char* name;
    int (*run)(const std::function<int()>&);
} kStartPaths[] = {{"clone3", [](const std::function<int()>& call) { return call(); }},
                   {"vfork", WithoutClone3}};

// The arp command may change the table and still be judged failed (it then
// fails, or hangs to its bound). The call reads the table again and puts back
// what it held: an administrator's entry as it was, no entry where there was
// none; nothing is sent to the module.
TEST_F(ArpCommandTest, FailedArpStepPutsBackWhatTheTableHeld) {
    const struct {
        const char* name;
        const char* mode;
        const char* before;  // an administrator's entry, or none
    } cases[] = {
        {"fails after writing, over an administrator's entry", "real-then-fail",
         "02-AA-BB-CC-DD-EE permanent"},
        {"fails after writing, no entry before", "real-then-fail", ""},
        {"hangs after writing, over an administrator's entry", "real-then-hang",
         "02-AA-BB-CC-DD-EE permanent"},
    };
    for (const StartPath& path : kStartPaths) {
        for (const auto& c : cases) {
            const std::string name = std::string(path.name) + ": " + c.name;
            ArpStandIn::Reset();
            ASSERT_EQ(Ip("neigh flush dev qmtest0 nud all"), 0);
            if (*c.before != '\0') {
                ASSERT_EQ(Ip("neigh replace " + host +
                             " lladdr 02:aa:bb:cc:dd:ee nud permanent dev qmtest0"),
                          0);
            }
            ASSERT_EQ(TableEntry(host), c.before) << name;
            ArpStandIn::SetMode(c.mode);
            ScriptedPeer setup(host, kSetupPort, AcceptingModule());
            EXPECT_EQ(path.run([&] { return Qm_Set_IPAddress(kMac, host.c_str(), 0); }),
                      RC_ARP_FAILED)
                << name;
            EXPECT_EQ(TableEntry(host), c.before) << name;
            EXPECT_EQ(setup.connections(), 0) << name;
        }
    }
    Ip("neigh flush dev qmtest0 nud all");
}

// Whatever takes the command's status away from the library, the outcome is
// the command's: a thread of the caller that reaps every child (__WALL takes
// the library's child too) leaves the answer to the table; a caller that
// ignores SIGINT keeps it ignored in the command, so a SIGINT to the command
// does not end it where it would not end the caller.
TEST_F(ArpCommandTest, OutcomeIsTheCommandsWhateverTheCallerDoesWithChildrenAndSignals) {
    for (const StartPath& path : kStartPaths) {
        {
            ArpStandIn::Reset();
            ArpStandIn::SetMode("real");
            Ip("neigh flush dev qmtest0 nud all");
            std::atomic<bool> done{false};
            std::thread reaper([&] {
                // Waiting in the kernel for any child, it is first to take one.
                while (!done) {
                    int status;
                    if (waitpid(-1, &status, __WALL) < 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            ScriptedPeer setup(host, kSetupPort, AcceptingModule());
            EXPECT_EQ(path.run([&] { return Qm_Set_IPAddress(kMac, host.c_str(), 0); }), RC_OK)
                << path.name << ": a thread reaps every child";
            done = true;
            reaper.join();
            EXPECT_EQ(TableEntry(host), "02-11-22-33-44-55 permanent") << path.name;
        }
        {
            ArpStandIn::Reset();
            ArpStandIn::SetMode("interrupt");
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction previous {};
            ASSERT_EQ(sigaction(SIGINT, &ignore, &previous), 0);
            ScriptedPeer setup(host, kSetupPort, AcceptingModule());
            EXPECT_EQ(path.run([&] { return Qm_Set_IPAddress(kMac, host.c_str(), 0); }), RC_OK)
                << path.name << ": SIGINT ignored by the caller";
            sigaction(SIGINT, &previous, nullptr);
        }
    }
    Ip("neigh flush dev qmtest0 nud all");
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
