// The address texts the tools accept before they call the library, and the
// one hardware address parser behind them.
#include "hostnet/address_text.h"

#include <gtest/gtest.h>

namespace hostnet {
namespace {

// Checks the conversions between address texts and their numeric or byte forms, and the test that
// keeps a module off the edges of a subnet. Three groups are tables: a case struct holds the input
// and the expected result, a TEST_P body compares them, and an INSTANTIATE list supplies the rows,
// so a new case is one more row. The plain tests at the end cover the byte and integer forms and
// the way back to text.
struct Ipv4Case {
    const char* text;
    bool valid;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Ipv4Case& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class DottedIpv4 : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(DottedIpv4, AcceptsOnlyFourDecimalOctets) {
    EXPECT_EQ(isDottedIpv4(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, DottedIpv4,
                         ::testing::Values(Ipv4Case{"10.77.0.11", true}, Ipv4Case{"0.0.0.0", true},
                                           Ipv4Case{"255.255.255.255", true},
                                           Ipv4Case{"256.1.1.1", false},
                                           Ipv4Case{"1.2.3.1000", false}, Ipv4Case{"1.2.3", false},
                                           Ipv4Case{"1.2.3.4.5", false},
                                           Ipv4Case{"1.2.3.4.", false}, Ipv4Case{".1.2.3", false},
                                           Ipv4Case{"1..2.3", false}, Ipv4Case{"01.2.3.4", false},
                                           Ipv4Case{"1.2.3.00", false}, Ipv4Case{"1.2.3.4 ", false},
                                           Ipv4Case{"-1.2.3.4", false}, Ipv4Case{"", false},
                                           Ipv4Case{"A.B.C.D", false}));

struct MacCase {
    const char* text;
    const char* normalised;  // nullptr: refused
};

void PrintTo(const MacCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class HardwareAddress : public ::testing::TestWithParam<MacCase> {};

TEST_P(HardwareAddress, IsNormalisedToUpperCaseOrRefused) {
    const std::optional<std::string> mac = normalisedMac(GetParam().text);
    if (GetParam().normalised) {
        ASSERT_TRUE(mac.has_value()) << GetParam().text;
        // Compares the contents, since one side is a std::string; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(*mac, GetParam().normalised);
    } else {
        EXPECT_FALSE(mac.has_value()) << GetParam().text;
    }
}

// Either separator is taken, but one address may not mix them. 0211-22-33-44-0A- has the right 17
// characters with its dashes in the wrong places, so checking the length alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Texts, HardwareAddress,
    ::testing::Values(MacCase{"00-20-4A-84-FE-4C", "00-20-4A-84-FE-4C"},
                      MacCase{"00-20-4a-84-fe-4c", "00-20-4A-84-FE-4C"},
                      MacCase{"02:11:22:33:44:0a", "02:11:22:33:44:0A"},
                      MacCase{"02:11-22:33:44:0A", nullptr}, MacCase{"02.11.22.33.44.0A", nullptr},
                      MacCase{"0211-22-33-44-0A-", nullptr}, MacCase{"02-11-22-33-44-0", nullptr},
                      MacCase{"02-11-22-33-44-0AB", nullptr}, MacCase{"02-11-22-33-44-0G", nullptr},
                      MacCase{"", nullptr}));

struct EdgeCase {
    const char* ip;
    std::uint32_t netmask;
    // An empty text means that the address is acceptable.
    const char* problem;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.ip << "/" << std::hex << c.netmask; }

class SubnetEdge : public ::testing::TestWithParam<EdgeCase> {};

// The interface is 10.77.0.1 in each case.
TEST_P(SubnetEdge, RefusesTheNetworkAndBroadcastAddressOnly) {
    const std::optional<std::uint32_t> ip = dottedValue(GetParam().ip);
    // Stops the case here, because reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(subnetEdgeProblem(*ip, 0x0A4D0001, GetParam().netmask), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SubnetEdge,
    ::testing::Values(
        EdgeCase{"10.77.0.0", 0xFFFFFF00,
                 "'10.77.0.0' is the network address of this computer's subnet 10.77.0.0/24; no "
                 "module can take it"},
        EdgeCase{
            "10.77.0.255", 0xFFFFFF00,
            "'10.77.0.255' is the broadcast address of this computer's subnet 10.77.0.0/24; no "
            "module can take it"},
        EdgeCase{"10.77.255.255", 0xFFFF0000,
                 "'10.77.255.255' is the broadcast address of this computer's subnet 10.77.0.0/16; "
                 "no module can take it"},
        EdgeCase{"10.77.0.255", 0xFFFF0000, ""}, EdgeCase{"10.77.0.50", 0xFFFFFF00, ""},
        EdgeCase{"10.77.0.1", 0xFFFFFFFE, ""}, EdgeCase{"10.77.0.0", 0xFFFFFFFE, ""}));

// Every form the text parser takes gives the same bytes, and the printed
// form is upper case with dashes.
TEST(MacBytes, ParsedFromEitherSeparatorAndEitherCase) {
    const MacBytes expected{0x02, 0x11, 0x22, 0x33, 0x44, 0xAB};
    for (const char* text :
         {"02-11-22-33-44-AB", "02:11:22:33:44:AB", "02-11-22-33-44-ab", "02:11:22:33:44:aB"}) {
        // An empty optional is unequal to any value, so a refused text fails here too.
        EXPECT_EQ(parseMac(text), expected) << text;
    }
    EXPECT_EQ(macText(expected), "02-11-22-33-44-AB");
    // One text per reason: mixed separators, five bytes, a digit that is not hexadecimal, and a
    // separator that is not accepted.
    for (const char* text :
         {"02-11:22-33-44-AB", "02-11-22-33-44", "02-11-22-33-44-0G", "02-11-22-33-44.AB"}) {
        EXPECT_FALSE(parseMac(text).has_value()) << text;
    }
}

TEST(DottedValue, ReadsTheOctetsInTextOrder) {
    // The first octet becomes the highest byte whatever the machine's byte order: 10, 77, 0, 11
    // give 0A, 4D, 00, 0B.
    EXPECT_EQ(dottedValue("10.77.0.11"), 0x0A4D000Bu);
    EXPECT_EQ(dottedValue("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_FALSE(dottedValue("10.77.0.011").has_value());
    // The way back: the same number gives the text that the first check started from.
    EXPECT_EQ(dottedAddress(0x0A4D000B), "10.77.0.11");
}

}  // namespace
}  // namespace hostnet
