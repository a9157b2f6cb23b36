// Which interface Qm_Open takes: the shared table of interface lists and
// choices (tests/support/interface_choice_cases.txt, also read by the hostnet
// and Python tests), the choice as the session keeps it, and QM_NIO_INTERFACE
// read from the environment of the test's private namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qm_Nio.h"
#include "interface_choice_cases.h"
#include "link/session.h"
#include "session_probe.h"

namespace {

using qm::platform::InterfaceEntry;
using qm::platform::ListResult;

// The lister and the choice reader are plain function pointers, so the fakes
// read statics.
std::vector<InterfaceEntry> g_entries;
std::string g_choice;
bool g_choiceSet = false;

ListResult FakeLister(InterfaceEntry* out, int capacity, int* count) {
    *count = 0;
    for (const InterfaceEntry& e : g_entries) {
        if (*count == capacity) break;
        out[(*count)++] = e;
    }
    return ListResult::Ok;
}

int FakeChoice(char* out, int size) {
    if (!g_choiceSet) return -1;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", g_choice.c_str());
    return static_cast<int>(g_choice.size());
}

// The table's expectation as the library's result and broadcast address.
std::string Outcome(int rc, std::uint32_t broadcast) {
    if (rc == RC_NO_INTERFACE) return "NONE";
    if (rc == RC_SEVERAL_INTERFACES) return "SEVERAL";
    if (rc != RC_OK) return "rc " + std::to_string(rc);
    return "broadcast " + qmtest::DottedText(broadcast);
}

TEST(InterfaceChoice, SharedTable) {
    const std::vector<qmtest::InterfaceChoiceCase> cases =
        qmtest::ReadInterfaceChoiceCases(QM_INTERFACE_CHOICE_CASES);
    ASSERT_GT(cases.size(), 10u) << "cannot read " << QM_INTERFACE_CHOICE_CASES;
    for (const qmtest::InterfaceChoiceCase& c : cases) {
        g_entries = c.entries;
        std::uint32_t broadcast = 0;
        InterfaceEntry found;
        const int rc = qm::FindBroadcastAddress(
            &broadcast, FakeLister, c.choice.empty() ? nullptr : c.choice.c_str(), &found);
        std::string expected = c.expected;
        if (expected != "NONE" && expected != "SEVERAL") {
            // The broadcast address of the entry with the expected address.
            for (const InterfaceEntry& e : c.entries) {
                if (qmtest::DottedText(e.address) == c.expected) {
                    expected = "broadcast " + qmtest::DottedText(qm::BroadcastOf(e));
                }
            }
            EXPECT_EQ(qmtest::DottedText(found.address), c.expected) << c.name;
        }
        EXPECT_EQ(Outcome(rc, broadcast), expected) << c.name;
    }
}

// The session keeps the chosen interface for the assignment's neighbour
// entry, and only when a choice made it; a failed choice leaves the library
// not open.
TEST(InterfaceChoice, SessionKeepsTheChosenInterface) {
    InterfaceEntry eth0, eth1;
    ASSERT_TRUE(qmtest::ParseInterfaceEntry("eth0=192.168.1.10/24", &eth0));
    ASSERT_TRUE(qmtest::ParseInterfaceEntry("eth1=10.1.2.3/16", &eth1));

    struct Case {
        const char* name;
        std::vector<InterfaceEntry> entries;
        bool choiceSet;
        std::string choice;
        int expected;
        const char* broadcast;   // empty: not open
        const char* chosenName;  // null: no chosen interface kept
    };
    const Case cases[] = {
        {"one, no choice", {eth0}, false, "", RC_OK, "192.168.1.255", nullptr},
        {"two, no choice", {eth0, eth1}, false, "", RC_SEVERAL_INTERFACES, "", nullptr},
        {"two, by name", {eth0, eth1}, true, "eth1", RC_OK, "10.1.255.255", "eth1"},
        {"two, by address", {eth0, eth1}, true, "192.168.1.10", RC_OK, "192.168.1.255", "eth0"},
        {"one, chosen all the same", {eth0}, true, "eth0", RC_OK, "192.168.1.255", "eth0"},
        {"names nothing", {eth0, eth1}, true, "eth7", RC_NO_INTERFACE, "", nullptr},
        // Longer than any name the list can hold, and cut by the reader.
        {"too long", {eth0}, true, std::string(200, 'e'), RC_NO_INTERFACE, "", nullptr},
        {"longest name that can match",
         {eth0},
         true,
         std::string(63, 'e'),
         RC_NO_INTERFACE,
         "",
         nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qmtest::OpenWithBroadcast("10.200.255.255"), RC_OK);
        g_entries = c.entries;
        g_choiceSet = c.choiceSet;
        g_choice = c.choice;
        EXPECT_EQ(qm::OpenSession(FakeLister, FakeChoice), c.expected) << c.name;
        EXPECT_EQ(qmtest::SessionBroadcastText(), c.broadcast) << c.name;
        {
            // Released before the close below, which waits for admitted calls.
            const qm::CallAdmission admission;
            const InterfaceEntry* chosen = admission.chosenInterface();
            EXPECT_STREQ(chosen ? chosen->name : nullptr, c.chosenName) << c.name;
        }
        qm::CloseSession();
    }
    // After Qm_Close nothing is kept.
    qm::CallAdmission closed;
    EXPECT_EQ(closed.chosenInterface(), nullptr);
    g_choiceSet = false;
}

void SetChoice(const char* value) {
#if defined(_WIN32)
    _putenv_s(QM_NIO_INTERFACE_VARIABLE, value ? value : "");
#else
    if (value) {
        setenv(QM_NIO_INTERFACE_VARIABLE, value, 1);
    } else {
        unsetenv(QM_NIO_INTERFACE_VARIABLE);
    }
#endif
}

#if defined(_WIN32)
// The variable as Qm_Open reads it from the process's environment block, in
// the private namespace of the test (one bridge, 10.99.0.1/24): by address,
// by the adapter's name as the system lists it, and a name of nothing.
TEST(InterfaceChoice, EnvironmentVariable) {
    InterfaceEntry entries[qm::MAX_INTERFACES];
    int count = 0;
    ASSERT_EQ(qm::platform::ListIpv4Interfaces(entries, qm::MAX_INTERFACES, &count),
              ListResult::Ok);
    std::string adapterName;
    for (int i = 0; i < count; ++i) {
        if (qmtest::DottedText(entries[i].address) == "10.99.0.1") adapterName = entries[i].name;
    }
    std::printf("adapter of 10.99.0.1: \"%s\"\n", adapterName.c_str());
    struct Case {
        std::string value;
        int expected;
    };
    std::vector<Case> cases = {
        {"10.99.0.1", RC_OK}, {"127.0.0.1", RC_NO_INTERFACE}, {"no such adapter", RC_NO_INTERFACE}};
    // Wine names an adapter as the host system does.
    EXPECT_FALSE(adapterName.empty());
    if (!adapterName.empty()) cases.push_back({adapterName, RC_OK});
    for (const Case& c : cases) {
        SetChoice(c.value.c_str());
        EXPECT_EQ(Qm_Open(), c.expected) << c.value;
        EXPECT_EQ(qmtest::SessionBroadcastText(), c.expected == RC_OK ? "10.99.0.255" : "")
            << c.value;
        Qm_Close();
    }
    SetChoice(nullptr);
}
#else
// The variable itself, read by Qm_Open in the private namespace of the test:
// loopback and one bridge, 10.99.0.1/24.
TEST(InterfaceChoice, EnvironmentVariable) {
    struct Case {
        const char* value;  // null: unset
        int expected;
    };
    const Case cases[] = {
        {nullptr, RC_OK},          {"", RC_OK},
        {"10.99.0.1", RC_OK},      {"qmtest0", RC_OK},
        {"lo", RC_NO_INTERFACE},   {"127.0.0.1", RC_NO_INTERFACE},
        {"eth9", RC_NO_INTERFACE}, {"10.99.0.2", RC_NO_INTERFACE},
    };
    for (const Case& c : cases) {
        const std::string shown = c.value ? c.value : "(unset)";
        SetChoice(c.value);
        EXPECT_EQ(Qm_Open(), c.expected) << shown;
        EXPECT_EQ(qmtest::SessionBroadcastText(), c.expected == RC_OK ? "10.99.0.255" : "")
            << shown;
        Qm_Close();
    }
    SetChoice(nullptr);
}
#endif

}  // namespace
