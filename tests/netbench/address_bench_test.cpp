// Qm_Get_IPAddress and Qm_Set_IPAddress against simulated modules on the
// bench network: module K has hardware address 02-11-22-33-44-0K and starts
// at 10.77.0.(10+K); the host side is 10.77.0.1/24.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qm_Nio.h"
#include "bench_modules.h"
#include "link/link.h"
#include "neighbour_show.h"
#include "session_probe.h"
#include "sim_control.h"

namespace {

// Replaces the default reply timeout to keep failing waits short, yet leaves room for the modules'
// "delay 150" faults.
constexpr int kShortTimeout = 500;

// An unset variable reads as empty, because a std::string must not be built from a null pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The control file's path is put together from the bench's environment: state directory "/tmp/s",
// bench name "b" and k = 1 give "/tmp/s/b-m1.ctl".
qmsim::SimControl Module(int k) {
    const std::string name = Env("QM_BENCH_NAME");
    return qmsim::SimControl(Env("QM_BENCH_STATE") + "/" + name + "-m" + std::to_string(k) +
                             ".ctl");
}

std::string Mac(int k, char separator = '-') { return qmtest::BenchMac(k, separator); }

// The count includes the entries "." and ".." and the descriptor opendir itself uses. This surplus
// is the same at each call, so two counts can be compared, but one alone is not the exact number.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir)) ++count;
    if (dir) closedir(dir);
    return count;
}

// With WNOHANG, waitpid returns 0 for children still running and a process id for one that has
// ended, so both count as a child left behind. An ended child is reaped by this call.
bool HasChildren() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) != -1;  // -1 with ECHILD: none at all
}

// Opens the library on the bench network with empty module logs and a short reply timeout. Logs
// are reset before a test and faults cleared after it, so counts and faults do not carry over to
// the next one.
class BenchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("QM_BENCH_NAME").empty()) << "run inside scripts/netbench.sh exec";
        ASSERT_EQ(Qm_Open(), RC_OK);
        ASSERT_EQ(qmtest::SessionBroadcastText(), "10.77.0.255");
        for (int k = 1; k <= 2; ++k) Module(k).ResetLog();
        qm::SetDefaultReplyTimeout(kShortTimeout);
    }
    void TearDown() override {
        qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
        for (int k = 1; k <= 2; ++k) Module(k).ClearFaults();
    }
};

using Discovery = BenchTest;

TEST_F(Discovery, FindsAModuleByDashOrColonAddress) {
    for (char separator : {'-', ':'}) {
        char text[50];
        ASSERT_EQ(Qm_Get_IPAddress(Mac(1, separator).c_str(), text, 50), RC_OK) << separator;
        EXPECT_STREQ(text, "10.77.0.11");
    }
    // Two calls, one for each separator, leave two identical requests in the log, so the spelling
    // of the address does not change what is sent.
    EXPECT_EQ(Module(1).Get("requests discovery"), "000000F6\n000000F6");
}

TEST_F(Discovery, WantedModuleAnsweringSecond) {
    // The delay makes module 1 answer first. The search must pass over a reply from another
    // hardware address and go on listening.
    Module(2).Fault("discovery", "delay 150");
    char text[50];
    ASSERT_EQ(Qm_Get_IPAddress(Mac(2).c_str(), text, 50), RC_OK);
    EXPECT_STREQ(text, "10.77.0.12");
    EXPECT_EQ(Module(1).Get("connections discovery"), "1");  // its reply was read and skipped
}

TEST_F(Discovery, WrongLengthReplyEndsTheSearch) {
    // Module 1's overlong reply arrives first and ends the call, although the wanted module would
    // still answer 150 ms later.
    Module(1).Fault("discovery", "long");
    Module(2).Fault("discovery", "delay 150");
    char text[50] = "untouched";
    EXPECT_EQ(Qm_Get_IPAddress(Mac(2).c_str(), text, 50), RC_UDP_WRONG_LENGTH);
    // The caller's text is emptied on failure too, so no old content can be taken for an address.
    EXPECT_STREQ(text, "");
}

using DiscoveryNotFound = BenchTest;

// Waits out the real reply timeout once.
TEST_F(DiscoveryNotFound, NoModuleAnswersThenTheNextCallWorks) {
    // SetUp has shortened the timeout; this test measures the default one.
    qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
    char text[50] = "untouched";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Qm_Get_IPAddress("02-11-22-33-44-7E", text, 50), RC_DEVICE_NOT_FOUND);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The lower bound catches a search that gives up early. The upper bound catches one that waits
    // twice, since two waits of 5050 ms would exceed 10 seconds.
    EXPECT_GE(ms, 5050);
    EXPECT_LT(ms, 7000);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(Qm_Get_IPAddress(Mac(1).c_str(), text, 50), RC_OK);  // no new Qm_Open
    EXPECT_STREQ(text, "10.77.0.11");
}

using Assignment = BenchTest;

TEST_F(Assignment, NewAddressEndToEnd) {
    const struct {
        char separator;
        const char* ip;
        int number;
    } steps[] = {{'-', "10.77.0.50", 0}, {':', "10.77.0.51", 20}};
    for (const auto& step : steps) {
        auto module = Module(1);
        // The log is compared as a whole below, so it must hold this step's conversation only.
        module.ResetLog();
        ASSERT_EQ(Qm_Set_IPAddress(Mac(1, step.separator).c_str(), step.ip, step.number), RC_OK);

        // The entry reads the same whether the call was given dashes or colons.
        EXPECT_NE(qmtest::NeighbourShow(step.ip).find("lladdr 02:11:22:33:44:01 PERMANENT"),
                  std::string::npos)
            << qmtest::NeighbourShow(step.ip);
        EXPECT_EQ(module.Get("ip"), step.ip);

        unsigned a, b, c, d;
        std::sscanf(step.ip, "%u.%u.%u.%u", &a, &b, &c, &d);
        char first[80];
        std::snprintf(first, sizeof(first),
                      ":20000010%02X%02X%02X%02X0000%02X000000000000000000"
                      "4C010000B136000000000000C0000000FF\\",
                      a, b, c, d, step.number);
        const std::vector<std::string> expected = {
            first, ":20002010" + std::string(64, '0') + "FF\\",
            ":20004010" + std::string(64, '0') + "FF\\",
            ":18006010" + std::string(48, '0') + "FF\\", ":00000001FF\\"};
        EXPECT_EQ(module.Lines("get records"), expected);
        // The whole setup conversation, byte for byte.
        std::string conversation = "M" + std::string("S0\r");
        // The records follow one another with nothing between them; their own backslash is the
        // last character of each.
        for (const std::string& line : expected) conversation += line;
        conversation += "RS\r";
        EXPECT_EQ(module.Get("requests setup"), qmsim::HexOf(conversation));

        char text[50];
        // Discovery asks the module itself, so this shows that it really answers with the new
        // address.
        ASSERT_EQ(Qm_Get_IPAddress(Mac(1).c_str(), text, 50), RC_OK);
        EXPECT_STREQ(text, step.ip);
    }
}

TEST_F(Assignment, SubnetAndArgumentRulesSendNothing) {
    const struct {
        const char* ip;
        int number;
        int result;
    } cases[] = {
        {"10.78.0.5", 0, RC_NOT_IN_SUBNET},  // 78 has a bit where 77 has none
        {"11.77.0.5", 0, RC_NOT_IN_SUBNET},  {"255.255.255.255", 0, RC_BAD_ARGUMENT},
        {"10.77.0.60", -1, RC_BAD_ARGUMENT}, {"10.77.0.60", 33, RC_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Qm_Set_IPAddress(Mac(2).c_str(), c.ip, c.number), c.result) << c.ip;
        // A refused call must not have touched the host's neighbour table either.
        EXPECT_EQ(qmtest::NeighbourShow(c.ip), "") << c.ip;
    }
    EXPECT_EQ(Module(2).Get("connections setup"), "0");
    EXPECT_EQ(Module(2).Get("ip"), "10.77.0.12");
}

using AssignmentFailures = BenchTest;

TEST_F(AssignmentFailures, SetupDialogueBreaks) {
    const struct {
        const char* fault;
        const char* ip;
        int result;
    } cases[] = {
        {"no-opening", "10.77.0.70", RC_RECEIVE_TIMEOUT},  // "M" is never sent
        {"break-s0", "10.77.0.71", RC_CLOSE_NO_CONNECTION},
    };
    for (const auto& c : cases) {
        auto module = Module(1);
        module.ResetLog();
        module.Fault("setup", c.fault);
        EXPECT_EQ(Qm_Set_IPAddress(Mac(1).c_str(), c.ip, 0), c.result) << c.fault;
        EXPECT_EQ(module.Lines("get records").size(), 0u) << c.fault;
        // The failed assignment took its static entry back.
        EXPECT_EQ(qmtest::NeighbourShow(c.ip).find("PERMANENT"), std::string::npos)
            << qmtest::NeighbourShow(c.ip);
        if (c.result == RC_RECEIVE_TIMEOUT) {
            // The log is in hexadecimal, where "M" is 4D.
            EXPECT_EQ(module.Get("requests setup").find("4D"), std::string::npos);
        }
        // The next case sets its own fault and must not meet this one as well.
        module.ClearFaults();
    }
}

// An entry that the host's table held for the address before a failed
// assignment: an administrator's permanent one is there afterwards as it
// was; a learned one, like none at all, leaves no entry behind. The
// hardware address belongs to no module, so nothing answers the dialogue.
TEST_F(AssignmentFailures, EntryThatWasThereBeforeIsNotLost) {
    const struct {
        const char* name;
        const char* ip;
        const char* before;  // `ip neigh` arguments after the address, or none
        const char* after;   // what `ip neigh show` then contains, or none: no entry
    } cases[] = {
        {"no entry", "10.77.0.80", nullptr, nullptr},
        {"administrator's entry", "10.77.0.81", "lladdr 02:aa:bb:cc:dd:ee nud permanent",
         "lladdr 02:aa:bb:cc:dd:ee PERMANENT"},
        {"learned entry", "10.77.0.82", "lladdr 02:aa:bb:cc:dd:ee nud stale", nullptr},
    };
    for (const auto& c : cases) {
        const std::string ip = c.ip;
        if (c.before != nullptr) {
            // "replace" works whether or not the table already has an entry for the address.
            const std::string add =
                "ip neigh replace " + ip + " " + c.before + " dev " + Env("QM_BENCH_HOST_IF");
            ASSERT_EQ(std::system(add.c_str()), 0) << c.name;
        }
        // The assignment's static entry sends the connection to a hardware address nobody has, so
        // the attempt runs into the connect timeout and is not refused.
        EXPECT_EQ(Qm_Set_IPAddress("02-11-22-33-44-7E", c.ip, 0), RC_CONNECT_TIMEOUT) << c.name;
        const std::string after = qmtest::NeighbourShow(ip);
        if (c.after != nullptr) {
            EXPECT_NE(after.find(c.after), std::string::npos) << c.name << ": " << after;
        } else {
            // The kernel may still list an unresolved entry without a hardware address, so the
            // check looks for "lladdr" and does not demand empty output.
            EXPECT_EQ(after.find("lladdr"), std::string::npos) << c.name << ": " << after;
        }
        // Removes what the case left, above all the permanent entry. Where nothing is left, the
        // command's error message is expected and discarded.
        const std::string remove =
            "ip neigh del " + ip + " dev " + Env("QM_BENCH_HOST_IF") + " 2>/dev/null";
        std::system(remove.c_str());
    }
}

using Leaks = BenchTest;

TEST_F(Leaks, ManyCallsLeaveNoDescriptorOrChild) {
    // One call in eight searches for a missing module and waits the timeout out, 25 times in all,
    // so it is cut further.
    qm::SetDefaultReplyTimeout(200);
    // Counted after SetUp has opened the library, so descriptors it holds while open are in both
    // counts.
    const int before = OpenDescriptors();
    int ok = 0;
    for (int i = 0; i < 200; ++i) {
        char text[50];
        int rc;
        switch (i % 8) {
            case 0: rc = Qm_Set_IPAddress(Mac(2).c_str(), "10.77.0.12", 0); break;
            case 1:
            case 2: rc = Qm_Get_IPAddress(Mac(2).c_str(), text, 50); break;
            case 3: rc = Qm_Get_IPAddress("02-11-22-33-44-7E", text, 50); break;     // not found
            case 4: rc = Qm_Get_IPAddress("02-11-22-33-44-7e", text, 50); break;     // refused
            case 5: rc = Qm_Set_IPAddress(Mac(2).c_str(), "10.78.0.12", 0); break;   // refused
            case 6: rc = Qm_Set_IPAddress(Mac(2).c_str(), "10.77.0.12", 40); break;  // refused
            default: rc = Qm_IO_Get_Di("10.77.0.12"); break;
        }
        // A digital read returns a value rather than plain RC_OK, so any result that is not
        // negative counts as success.
        if (rc >= 0) ++ok;
    }
    EXPECT_EQ(ok, 100);  // 25 assignments, 50 finds, 25 digital reads
    EXPECT_EQ(OpenDescriptors(), before);
    // A child that has ended but was not waited for would be found here as well.
    EXPECT_FALSE(HasChildren());
}

}  // namespace
