// hostnet's interface survey answers the shared table of interface lists and
// choices (tests/support/interface_choice_cases.txt) as the library does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostnet/host_interface.h"
#include "interface_choice_cases.h"

namespace {

// Runs surveys over lists of interface entries held in memory, so the computer's real interfaces
// play no part. The first test reduces a survey to one word or address, by its count of usable
// interfaces, and compares that with the shared table; the second feeds surveys to surveyProblem
// and compares the whole message, which is empty when exactly one interface is left.
TEST(HostInterface, SharedTable) {
    const std::vector<qmtest::InterfaceChoiceCase> cases =
        qmtest::ReadInterfaceChoiceCases(QM_INTERFACE_CHOICE_CASES);
    // Without this guard an unreadable table would give zero cases and the loop would pass without
    // checking anything.
    ASSERT_GT(cases.size(), 10u) << "cannot read " << QM_INTERFACE_CHOICE_CASES;
    for (const qmtest::InterfaceChoiceCase& c : cases) {
        const hostnet::InterfaceSurvey survey = hostnet::surveyList(c.entries, c.choice);
        const std::string got = survey.usable == 0  ? "NONE"
                                : survey.usable > 1 ? "SEVERAL"
                                                    : qmtest::DottedText(survey.found.address);
        EXPECT_EQ(got, c.expected) << c.name;
        // The found fields are compared only when one interface is usable; the entry is looked up
        // again by address to get the expected name and broadcast.
        if (survey.usable == 1) {
            for (const qm::InterfaceEntry& e : c.entries) {
                if (e.address == survey.found.address) {
                    EXPECT_EQ(survey.found.name, e.name) << c.name;
                    EXPECT_EQ(survey.found.broadcast, qm::BroadcastOf(e)) << c.name;
                }
            }
        }
    }
}

// What the tools print when the survey gives no single interface.
TEST(HostInterface, Problems) {
    qm::InterfaceEntry eth0, eth1;
    ASSERT_TRUE(qmtest::ParseInterfaceEntry("eth0=192.168.1.10/24", &eth0));
    ASSERT_TRUE(qmtest::ParseInterfaceEntry("eth1=10.1.2.3/16", &eth1));
    struct Case {
        std::vector<qm::InterfaceEntry> entries;
        std::string choice;
        std::string problem;
    };
    // The last row lists eth0 twice, so a choice by name matches 2 entries and the message asks
    // for an address. With an empty choice the same count of 2 gives the other wording.
    const Case cases[] = {
        {{eth0}, "", ""},
        {{eth0, eth1}, "eth1", ""},
        {{eth0, eth1},
         "",
         "this computer has 2 usable network interfaces; a scan needs exactly one (or one chosen "
         "with QM_NIO_INTERFACE)"},
        {{eth0, eth1},
         "wlan0",
         "QM_NIO_INTERFACE=wlan0 names no usable network interface (an address or a name of one "
         "that is neither loopback nor point-to-point)"},
        {{eth0, eth0},
         "eth0",
         "QM_NIO_INTERFACE=eth0 names 2 usable network interfaces; choose one by its address"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostnet::surveyProblem(hostnet::surveyList(c.entries, c.choice), "a scan"),
                  c.problem)
            << c.choice;
    }
}

}  // namespace
