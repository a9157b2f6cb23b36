// What qmnio prints for a result: device texts alike in text and JSON, the
// refusals of assign's own address check, and the hints after a failure.
#include "report.h"
#include "device_text.h"

#include "Qm_Nio.h"

#include <gtest/gtest.h>

#include <regex>

namespace qmnio {
namespace {

// Both members are strings rather than C literals because the bytes may contain a NUL.
struct TextCase {
    std::string bytes;
    std::string shown;
};

// Failure output shows the expected form, which is printable, instead of raw control bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.shown; }

class DeviceText : public ::testing::TestWithParam<TextCase> {};

// Bytes outside printable ASCII become a backslash, x and two hex digits, and a backslash itself
// is doubled, so two different texts cannot look the same. Quotes stay as they are; escaping them
// is left to the JSON output.
TEST_P(DeviceText, IsShownLosslesslyAndUnambiguously) {
    EXPECT_EQ(shownDeviceText(GetParam().bytes), GetParam().shown);
}

// The case with the NUL passes its length, 5, because a string built from the bare literal would
// end after the V.
INSTANTIATE_TEST_SUITE_P(Texts, DeviceText,
                         ::testing::Values(TextCase{"Rev:1.00 ", "Rev:1.00 "},
                                           // UTF-8 for e-acute: two bytes, no guess at an encoding.
                                           TextCase{"\xC3\xA9", "\\xC3\\xA9"},
                                           // The four characters \xC3 differ from the byte 0xC3.
                                           TextCase{"\\xC3", "\\\\xC3"}, TextCase{"a\"b", "a\"b"},
                                           TextCase{std::string("V\0\r\n\x7F", 5),
                                                    "V\\x00\\x0D\\x0A\\x7F"},
                                           TextCase{"\xFF", "\\xFF"}));

// The string value of member key in a one-line JSON object, decoded.
std::string jsonMember(const std::string& json, const std::string& key) {
    // The colon and opening quote belong to the search text, so the command value "firmware" is
    // not taken for the member of that name. A member whose value is no string gives <missing>.
    const std::string start = "\"" + key + "\":\"";
    std::size_t at = json.find(start);
    if (at == std::string::npos) return "<missing>";
    std::string value;
    // The first quote met here ends the value, since an escaped quote is consumed together with
    // its backslash further down.
    for (at += start.size(); at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\') {
            value += json[at];
            continue;
        }
        const char escaped = json[++at];
        if (escaped == 'u') {
            // Four hex digits give one byte, for example 001B gives 27; the cast suffices for code
            // points up to 00FF. The index then rests on the last digit and the loop steps past
            // it.
            value += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else {
            // An escaped quote or backslash stands for itself, which the last branch covers.
            value += escaped == 'n'   ? '\n'
                     : escaped == 'r' ? '\r'
                     : escaped == 't' ? '\t'
                                      : escaped;
        }
    }
    return value;
}

// The text mixes two non-ASCII bytes, the four typed characters \x41 and a real control byte 1.
// The JSON value is decoded before the comparison because JSON escapes the backslashes of the
// shown text once more.
TEST(DeviceTextOutput, IsTheSameTextForPeopleAndForScripts) {
    const std::string firmware = "Rev\xC3\xA9 \\x41\x01";
    Request request;
    request.command = Command::Firmware;
    request.host = "10.77.0.11";
    Reading reading;
    reading.text = firmware;

    const std::string line = humanSuccess(request, reading);
    const std::string prefix = "10.77.0.11 firmware: ";
    // Searching backwards from position 0 can match only at the start. The check is fatal because
    // the substr below needs the prefix to be there.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string shown = line.substr(prefix.size());
    EXPECT_EQ(shown, "Rev\\xC3\\xA9 \\\\x41\\x01");
    EXPECT_EQ(jsonMember(jsonResult(request, reading), "firmware"), shown);

    // The same reading is printed for another command: the line then names no host, and the JSON
    // member is called library.
    request.command = Command::Version;
    EXPECT_EQ(humanSuccess(request, reading), "library version: " + shown);
    EXPECT_EQ(jsonMember(jsonResult(request, reading), "library"), shown);
}

// The host is left unset; the hint test adds one that differs from newIp.
Request assignRequest() {
    Request request;
    request.command = Command::Assign;
    request.mac = "02-11-22-33-44-02";
    request.newIp = "10.77.0.11";
    return request;
}

// No result code is set here, only toolError, and that alone must make the reading a failure. The
// JSON then has number 0, the tool's own error name and the holder as an extra member.
TEST(AddressCheckRefusal, NamesTheHolderWithoutALibraryCode) {
    Reading reading;
    reading.toolError = "ADDRESS_IN_USE";
    reading.holder = "02-11-22-33-44-01";
    reading.toolMessage = "10.77.0.11 is already in use by 02-11-22-33-44-01";
    EXPECT_FALSE(reading.ok());
    EXPECT_EQ(humanFailure(assignRequest(), reading),
              "qmnio: assign 02-11-22-33-44-02: 10.77.0.11 is already in use by 02-11-22-33-44-01");
    EXPECT_EQ(
        jsonResult(assignRequest(), reading),
        "{\"command\":\"assign\",\"ok\":false,\"mac\":\"02-11-22-33-44-02\",\"ip\":\"10.77.0.11\","
        "\"number\":0,\"error\":\"ADDRESS_IN_USE\",\"message\":\"10.77.0.11 is already in use by "
        "02-11-22-33-44-01\",\"holder\":\"02-11-22-33-44-01\"}");
}

// A hint may depend on the command, the result code or the needsRights flag, so a case sets all
// three.
struct HintCase {
    const char* name;
    Command command;
    int resultCode;
    bool needsRights;
    const char* hintPattern;  // empty: no hint
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class FailureHint : public ::testing::TestWithParam<HintCase> {};

// The host ends in 99 and the address to assign in 11, so a pattern also shows which of the two
// the hint names.
TEST_P(FailureHint, SaysWhatHelps) {
    const HintCase& c = GetParam();
    Request request = assignRequest();
    request.command = c.command;
    request.host = "10.77.0.99";
    Reading reading;
    reading.resultCode = c.resultCode;
    reading.needsRights = c.needsRights;
    if (c.needsRights) reading.toolError = "ADDRESS_CHECK_FAILED";
    const std::vector<std::string> hints = failureHints(request, reading);
    // An empty pattern would match any text, so the cases without a hint need their own branch.
    // The front element is read only when the check fails, and then there is one.
    if (std::string(c.hintPattern).empty()) {
        EXPECT_TRUE(hints.empty()) << hints.front();
        return;
    }
    // Fatal, because the lines below read the first hint.
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_TRUE(std::regex_search(hints[0], std::regex(c.hintPattern))) << hints[0];
    EXPECT_EQ(hints[0].rfind("qmnio: ", 0), 0u) << hints[0];
}

// These texts are used as regular expressions, hence the escaped parentheses and dots.
const char* const kRights =
    "root rights and the system's arp command, /usr/sbin/arp \\(Debian package net-tools\\)";
const char* const kNothingAccepted = "nothing accepted the connection at 10\\.77\\.0\\.99";

// RC_CONNECT_TIMEOUT appears twice: for a read the hint names the host, for an assign the new
// address. The case check_without_rights has result code 0, so its hint can come only from the
// flag and the tool's own error. The last three cases expect no hint.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureHint,
    ::testing::Values(
        HintCase{"arp_command_failed", Command::Assign, RC_ARP_FAILED, false, kRights},
        HintCase{"check_without_rights", Command::Assign, 0, true, kRights},
        HintCase{"several_interfaces", Command::DoRead, RC_SEVERAL_INTERFACES, false,
                 "exactly one network interface"},
        // The connect logic reports a refused or unreachable address at the
        // first send; a silent one as a connect timeout.
        HintCase{"refused_or_unreachable", Command::Firmware, RC_SEND_FAILED, false,
                 kNothingAccepted},
        HintCase{"silent_address", Command::DoRead, RC_CONNECT_TIMEOUT, false, kNothingAccepted},
        HintCase{"no_route", Command::PinRead, RC_CONNECT_FAILED, false, kNothingAccepted},
        HintCase{"assign_to_an_absent_device", Command::Assign, RC_CONNECT_TIMEOUT, false,
                 "nothing answered at 10\\.77\\.0\\.11 after the address entry"},
        HintCase{"device_answered_badly", Command::Firmware, RC_RECEIVE_TIMEOUT, false, ""},
        HintCase{"rejected", Command::DoSet, RC_DEVICE_REJECTED, false, ""},
        HintCase{"not_found", Command::Find, RC_DEVICE_NOT_FOUND, false, ""}));

}  // namespace
}  // namespace qmnio
