// A host with two usable interfaces (bench with --other-segment): veth0
// 10.77.0.1/24 with module 1 (02-11-22-33-44-01 at 10.77.0.11) and veth1
// 10.78.0.1/24 with the other segment's module (02-11-22-33-55-01 at
// 10.78.0.11). Without QM_NIO_INTERFACE the library refuses the host; with it
// the library works on the chosen side only. The Windows build runs it under
// Wine (tests/windows/wine_interface_bench.sh), which shows both adapters by
// their Linux names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Qm_Nio.h"
#include "link/link.h"
#include "neighbour_show.h"
#include "session_probe.h"

namespace {

constexpr int kShortTimeout = 500;
const char kModuleMac[] = "02-11-22-33-44-01";
const char kOtherMac[] = "02-11-22-33-55-01";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Sets QM_NIO_INTERFACE for the next Qm_Open; null unsets it.
void Choose(const char* value) {
#if defined(_WIN32)
    _putenv_s("QM_NIO_INTERFACE", value ? value : "");
#else
    if (value) {
        setenv("QM_NIO_INTERFACE", value, 1);
    } else {
        unsetenv("QM_NIO_INTERFACE");
    }
#endif
}

std::string Find(const char* mac) {
    char text[50] = {};
    const int rc = Qm_Get_IPAddress(mac, text, sizeof(text));
    return rc == RC_OK ? std::string(text) : "rc " + std::to_string(rc);
}

class TwoInterfaces : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("QM_BENCH_NAME").empty()) << "run inside scripts/netbench.sh exec";
        Choose(nullptr);
        qm::SetDefaultReplyTimeout(kShortTimeout);
    }
    void TearDown() override {
        Qm_Close();
        Choose(nullptr);
        qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
    }
};

TEST_F(TwoInterfaces, WithoutAChoiceTheHostIsRefused) {
    EXPECT_EQ(Qm_Open(), RC_SEVERAL_INTERFACES);
    EXPECT_EQ(Find(kModuleMac), "rc " + std::to_string(RC_NOT_READY));
}

TEST_F(TwoInterfaces, AChoiceThatNamesNothingIsRefused) {
    for (const char* value : {"veth9", "10.78.0.2", "lo", "127.0.0.1", "VETH0"}) {
        Choose(value);
        EXPECT_EQ(Qm_Open(), RC_NO_INTERFACE) << value;
        EXPECT_EQ(qmtest::SessionBroadcastText(), "") << value;
    }
}

// Discovery goes to the chosen segment's broadcast address: the module there
// is found, the one on the other side is not.
TEST_F(TwoInterfaces, DiscoveryOnTheChosenSideOnly) {
    struct Case {
        const char* choice;
        const char* broadcast;
        const char* foundMac;
        const char* foundIp;
        const char* unseenMac;
    };
    const Case cases[] = {
        {"veth0", "10.77.0.255", kModuleMac, "10.77.0.11", kOtherMac},
        {"10.77.0.1", "10.77.0.255", kModuleMac, "10.77.0.11", kOtherMac},
        {"veth1", "10.78.0.255", kOtherMac, "10.78.0.11", kModuleMac},
        {"10.78.0.1", "10.78.0.255", kOtherMac, "10.78.0.11", kModuleMac},
    };
    for (const Case& c : cases) {
        Choose(c.choice);
        ASSERT_EQ(Qm_Open(), RC_OK) << c.choice;
        EXPECT_EQ(qmtest::SessionBroadcastText(), c.broadcast) << c.choice;
        EXPECT_EQ(Find(c.foundMac), c.foundIp) << c.choice;
        EXPECT_EQ(Find(c.unseenMac), "rc " + std::to_string(RC_DEVICE_NOT_FOUND)) << c.choice;
        Qm_Close();
    }
}

#if !defined(_WIN32)
// The assignment's static entry lands on the chosen interface, and the module
// there takes the address. (Wine's arp command adds no entry: on Windows the
// command line is checked by tests/library instead.)
TEST_F(TwoInterfaces, AssignmentOnTheChosenInterface) {
    Choose("veth1");
    ASSERT_EQ(Qm_Open(), RC_OK);
    ASSERT_EQ(Qm_Set_IPAddress(kOtherMac, "10.78.0.50", 0), RC_OK);
    const std::string entry = qmtest::NeighbourShow("10.78.0.50");
    EXPECT_NE(entry.find("dev veth1"), std::string::npos) << entry;
    EXPECT_NE(entry.find("PERMANENT"), std::string::npos) << entry;
    EXPECT_EQ(Find(kOtherMac), "10.78.0.50");
    // An address outside the chosen subnet is refused before anything is sent.
    EXPECT_EQ(Qm_Set_IPAddress(kModuleMac, "10.77.0.60", 0), RC_NOT_IN_SUBNET);
    EXPECT_EQ(qmtest::NeighbourShow("10.77.0.60"), "");
}
#endif

}  // namespace
