// The address texts qmnio accepts before it calls the library.
#include "address_text.h"

#include <gtest/gtest.h>

namespace qmnio {
namespace {

// Two tables of texts, one for dotted IPv4 addresses and one for hardware addresses, each run
// through a parameterised suite, so that every row is a test of its own. The IPv4 check answers
// yes or no; the hardware address check answers with the rewritten text or an empty optional. The
// PrintTo overloads put a row's text in quotes, which keeps an empty text or a trailing blank
// visible in a report.
struct Ipv4Case {
    const char *text;
    bool valid;
};

void PrintTo(const Ipv4Case &c, std::ostream *os) { *os << "'" << c.text << "'"; }

class DottedIpv4 : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(DottedIpv4, AcceptsOnlyFourDecimalOctets) {
    EXPECT_EQ(isDottedIpv4(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DottedIpv4,
    ::testing::Values(Ipv4Case{"10.77.0.11", true}, Ipv4Case{"0.0.0.0", true},
                      Ipv4Case{"255.255.255.255", true}, Ipv4Case{"256.1.1.1", false},
                      Ipv4Case{"1.2.3.1000", false}, Ipv4Case{"1.2.3", false},
                      Ipv4Case{"1.2.3.4.5", false}, Ipv4Case{"1.2.3.4.", false},
                      Ipv4Case{".1.2.3", false}, Ipv4Case{"1..2.3", false},
                      Ipv4Case{"01.2.3.4", false}, Ipv4Case{"1.2.3.00", false},
                      Ipv4Case{"1.2.3.4 ", false}, Ipv4Case{"-1.2.3.4", false},
                      Ipv4Case{"", false}, Ipv4Case{"A.B.C.D", false}));

struct MacCase {
    const char *text;
    const char *normalised; // nullptr: refused
};

void PrintTo(const MacCase &c, std::ostream *os) { *os << "'" << c.text << "'"; }

class HardwareAddress : public ::testing::TestWithParam<MacCase> {};

TEST_P(HardwareAddress, IsNormalisedToUpperCaseOrRefused) {
    const std::optional<std::string> mac = normalisedMac(GetParam().text);
    if (GetParam().normalised) {
        // Ends the test on an empty optional, because the next line reads *mac.
        ASSERT_TRUE(mac.has_value()) << GetParam().text;
        EXPECT_EQ(*mac, GetParam().normalised);
    } else {
        EXPECT_FALSE(mac.has_value()) << GetParam().text;
    }
}

// Only the case of the digits changes: 0a becomes 0A, and a colon stays a colon. 0211-22-33-44-0A-
// has the right 17 characters but separators in the wrong places, so length alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Texts, HardwareAddress,
    ::testing::Values(MacCase{"00-20-4A-84-FE-4C", "00-20-4A-84-FE-4C"},
                      MacCase{"00-20-4a-84-fe-4c", "00-20-4A-84-FE-4C"},
                      MacCase{"02:11:22:33:44:0a", "02:11:22:33:44:0A"},
                      MacCase{"02:11-22:33:44:0A", nullptr}, MacCase{"02.11.22.33.44.0A", nullptr},
                      MacCase{"0211-22-33-44-0A-", nullptr}, MacCase{"02-11-22-33-44-0", nullptr},
                      MacCase{"02-11-22-33-44-0AB", nullptr}, MacCase{"02-11-22-33-44-0G", nullptr},
                      MacCase{"", nullptr}));

} // namespace
} // namespace qmnio
