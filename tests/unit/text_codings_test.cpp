#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/argument_checks.h"
#include "text/argument_texts.h"
#include "text/dotted_address.h"
#include "text/hex_codings.h"

namespace {

struct HostCase {
    const char* text;
    int expected;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CheckHostTextTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(CheckHostTextTest, AcceptsOnlyShortDottedTextsOfTheAllowedCharacters) {
    EXPECT_EQ(qm::CheckHostText(GetParam().text), GetParam().expected) << GetParam().text;
}

// Runs in a private namespace: a text that reaches the name lookup fails there
// without leaving the machine.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckHostTextTest,
    ::testing::Values(HostCase{"192.168.0.10", 0}, HostCase{"10.0.0.5", 0},
                      HostCase{"255.255.255.255", 0},  // the parser refuses it, the lookup finds it
                      HostCase{"192.168.100.10.1", -1},             // 16 characters, five parts
                      HostCase{"192.168.0000.0010", -1},            // 17 characters
                      HostCase{"", -1}, HostCase{"localhost", -1},  // lower case
                      HostCase{"192.168.0.1 ", -1},                 // blank
                      HostCase{"192.168.0.1:80", -1},               // colon
                      HostCase{"192-168-0-1", -1},                  // dash
                      HostCase{"G.1.2.3", -1},                      // letter beyond F
                      HostCase{"ABCDEF", -1},  // allowed characters, no such host
                      // A part with a leading zero would be octal to the classic parser and
                      // reach another address (013 is 11): refused, also before any lookup.
                      HostCase{"10.77.0.013", -1}, HostCase{"010.77.0.1", -1},
                      HostCase{"10.77.00.1", -1},
                      HostCase{"10.0.0.0", 0},  // a single 0 is no leading zero
                      // Texts of digits and dots are addresses in four parts or nothing:
                      // the short forms of the classic parser reach other addresses
                      // (10.77.13 is 10.77.0.13, 0 is 0.0.0.0), and the name lookup,
                      // which would read them the same way, never sees them.
                      HostCase{"10.1", -1}, HostCase{"10.77.13", -1}, HostCase{"10.6488319", -1},
                      HostCase{"167772161", -1}, HostCase{"0", -1}, HostCase{"1.2.3.4.5", -1},
                      HostCase{"1.2.3.", -1}, HostCase{"1..2.3", -1}, HostCase{".", -1},
                      HostCase{"1.2.3.256", -1}));

TEST(CheckHostText, RefusesNull) { EXPECT_EQ(qm::CheckHostText(nullptr), -1); }

TEST(ParseDottedText, FourDecimalPartsOnly) {
    const struct {
        const char* text;
        const char* address;  // dotted form of the result; nullptr: refused
    } cases[] = {
        {"192.168.0.10", "192.168.0.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},  // an address, though not a host's
        {"10.1", nullptr},                       // the classic short forms
        {"10.1.2", nullptr},
        {"167772161", nullptr},
        {"10.65535", nullptr},
        {"10.77.0.013", nullptr},  // leading zero: never octal
        {"08.1.1.1", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.", nullptr},
        {".1.2.3", nullptr},
        {"", nullptr},
        {"1.2.3.A", nullptr},
        {"1.2.3.99999999999999999999", nullptr},
    };
    for (const auto& c : cases) {
        std::uint32_t parsed = 0x12345678;
        const bool ok = qm::ParseDottedText(c.text, &parsed);
        EXPECT_EQ(ok, c.address != nullptr) << c.text;
        if (!ok) {
            EXPECT_EQ(parsed, 0x12345678u) << c.text << ": written although refused";
            continue;
        }
        char text[16];
        qm::FormatDottedText(parsed, text);
        EXPECT_STREQ(text, c.address) << c.text;
    }
}

struct MacCase {
    const char* text;
    int expected;
    std::uint8_t bytes[6];
};

void PrintTo(const MacCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseMacTextTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(ParseMacTextTest, ParsesSixPairsOrLeavesZeros) {
    std::uint8_t out[6];
    std::memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(qm::ParseMacText(GetParam().text, out), GetParam().expected) << GetParam().text;
    EXPECT_EQ(0, std::memcmp(out, GetParam().bytes, 6)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseMacTextTest,
    ::testing::Values(MacCase{"00-20-4A-84-FE-4C", 0, {0x00, 0x20, 0x4A, 0x84, 0xFE, 0x4C}},
                      MacCase{"00:20:4A:84:FE:4C", 0, {0x00, 0x20, 0x4A, 0x84, 0xFE, 0x4C}},
                      MacCase{"FF-FF-FF-FF-FF-FF", 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      MacCase{"00-20-4A:84-FE-4C", -1, {}},   // mixed separators
                      MacCase{"00-20-4a-84-FE-4C", -1, {}},   // lower-case hex
                      MacCase{"00-20-4A-84-FE-4", -1, {}},    // 16 characters
                      MacCase{"00-20-4A-84-FE-4C0", -1, {}},  // 18 characters
                      MacCase{"00.20.4A.84.FE.4C", -1, {}},   // other separator
                      MacCase{"00-20-4G-84-FE-4C", -1, {}},   // not a hex digit
                      MacCase{"", -1, {}}));

TEST(ParseMacText, NullTextLeavesTheOutputAlone) {
    std::uint8_t out[6] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t before[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(qm::ParseMacText(nullptr, out), -1);
    EXPECT_EQ(0, std::memcmp(out, before, 6));
}

TEST(ParseMacText, ReadsNoFurtherThanTheTerminatingNul) {
    // A short text at the very end of its buffer: reading past the NUL would
    // be caught by the address sanitizer build.
    char* text = new char[3]{'0', '0', '\0'};
    std::uint8_t out[6];
    EXPECT_EQ(qm::ParseMacText(text, out), -1);
    delete[] text;
}

TEST(HexTextToByte, DecodesByTheFixedArithmetic) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"7F", 127},  {"FF", 255}, {"00", 0},
        {"A5", 165},  {" 5", 5},   // a leading blank is a zero digit
        {"5 ", 0},                 // a trailing blank gives 0, not 80
        {"  ", 0},    {"0a", 42},  // lower case in second place: 32 more than upper case
        {"Fa", 26},                // 240 + 42, reduced to 8 bits
        {"a0", 0xA0},              // lower case in first place reads like upper case
    };
    for (const auto& c : cases) EXPECT_EQ(qm::HexTextToByte(c.text), c.expected) << c.text;
}

TEST(HexTextToWord, IsNeverNegative) {
    EXPECT_EQ(qm::HexTextToWord("FFFF"), 65535);
    EXPECT_EQ(qm::HexTextToWord("1234"), 4660);
    EXPECT_EQ(qm::HexTextToWord("0FFF"), 4095);
}

TEST(HexByteToText, WritesTwoUpperCaseCharactersAndNothingMore) {
    char out[3] = {'x', 'x', 'x'};
    qm::HexByteToText(out, 165);
    EXPECT_EQ(std::string(out, 3), "A5x");
    qm::HexByteToText(out, 0);
    EXPECT_EQ(std::string(out, 3), "00x");
    qm::HexByteToText(out, 0x4C);
    EXPECT_EQ(std::string(out, 2), "4C");
}

TEST(HexDigits, ClassifyAndProduce) {
    EXPECT_EQ(qm::HexDigitChar(9), '9');
    EXPECT_EQ(qm::HexDigitChar(10), 'A');
    EXPECT_EQ(qm::HexDigitChar(15), 'F');
    for (int c = 0; c < 256; ++c) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(qm::NotHexDigit(static_cast<char>(c)), hex ? 0 : 99) << c;
    }
}

}  // namespace
