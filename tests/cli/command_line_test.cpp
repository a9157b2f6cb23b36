// qmnio's command line: every command and its spellings, and the lines that
// must end as usage errors before any library call.
#include "command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace qmnio {
namespace {

// Gives command lines to parseCommandLine and inspects the ParseOutcome it returns. There are
// three kinds of outcome: run set, with a filled Request and exit code 0; run unset, with exit
// code 2 and a text in error; and run unset, with exit code 0 and a text in output, for help and
// the version. The tables hold a command line as one string that is split here at white space, so
// an argument that is empty or contains a blank has to be added to the vector by itself.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// expect looks only at the fields its line is about. A row that is meant to pin down a default has
// to name that field itself.
struct ValidCase {
    const char* line;
    std::function<void(const Request&)> expect;
};

// Prints the command line as the name of the case; without it GoogleTest would fall back to
// dumping the bytes of the struct.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.line; }

class ValidCommandLine : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidCommandLine, GivesTheRequest) {
    const ParseOutcome outcome = parseCommandLine(words(GetParam().line));
    // Stops before expect is called, since a refused line has no request worth checking, and shows
    // the parser's own message.
    ASSERT_TRUE(outcome.run) << outcome.error;
    EXPECT_EQ(outcome.exitCode, 0);
    GetParam().expect(outcome.request);
}

// Rows come in groups by command. Several sit exactly on a limit, and the table of usage errors
// further down holds the value one step beyond it.
const ValidCase kValidCases[] = {
    {"ai-read 10.77.0.11,10.77.0.12,10.77.0.13 3 --count 2",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AiRead);
         EXPECT_EQ(r.hosts, (std::vector<std::string>{"10.77.0.11", "10.77.0.12", "10.77.0.13"}));
         // host repeats the first entry of hosts, so code that deals with one module can use it
         // whether one address or a list was given.
         EXPECT_EQ(r.host, "10.77.0.11");
         EXPECT_EQ(r.channel, 3);
         EXPECT_EQ(r.count, 2);
     }},
    {"firmware 10.77.0.12",
     [](const Request& r) {
         EXPECT_EQ(r.hosts, std::vector<std::string>{"10.77.0.12"});
         EXPECT_EQ(r.host, "10.77.0.12");
     }},
    {"do-set 10.77.0.11 1",
     [](const Request& r) { EXPECT_EQ(r.hosts, std::vector<std::string>{"10.77.0.11"}); }},
    {"version", [](const Request& r) { EXPECT_EQ(r.command, Command::Version); }},
    {"ver --json",
     [](const Request& r) {
         // A short spelling ends as the same Command value as the long one, so nothing after the
         // parser needs to know which was typed.
         EXPECT_EQ(r.command, Command::Version);
         EXPECT_TRUE(r.json);
     }},
    {"find 00-20-4A-84-FE-4C",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Find);
         EXPECT_EQ(r.mac, "00-20-4A-84-FE-4C");
     }},
    // Lower-case digits reach the library in upper case, separators kept.
    {"get-ip 02:11:22:aa:bb:0c",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Find);
         EXPECT_EQ(r.mac, "02:11:22:AA:BB:0C");
     }},
    {"assign 00-20-4a-84-fe-4c 10.77.0.50",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Assign);
         EXPECT_EQ(r.mac, "00-20-4A-84-FE-4C");
         EXPECT_EQ(r.newIp, "10.77.0.50");
         // The number defaults to 0 when --number is left out.
         EXPECT_EQ(r.number, 0);
     }},
    {"set-ip 00-20-4A-84-FE-4C 10.77.0.50 --number 32",
     [](const Request& r) {
         // 32 is the highest number accepted; 33 is among the usage errors.
         EXPECT_EQ(r.number, 32);
         EXPECT_FALSE(r.force);
     }},
    {"assign 00-20-4A-84-FE-4C 10.77.0.50 --force",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Assign);
         EXPECT_TRUE(r.force);
     }},
    {"firmware 10.77.0.11",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Firmware);
         EXPECT_EQ(r.host, "10.77.0.11");
     }},
    {"fw 255.255.255.254", [](const Request& r) { EXPECT_EQ(r.host, "255.255.255.254"); }},
    {"ai-set 10.77.0.11 range 3",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AiSet);
         EXPECT_EQ(r.aiSetting, AiSetting::Range);
         EXPECT_EQ(r.settingValue, 3);
     }},
    {"ai-set 10.77.0.11 speed 0",
     [](const Request& r) {
         EXPECT_EQ(r.aiSetting, AiSetting::Speed);
         // 0 is a valid speed and the lower end of its range. The scan interval differs: it starts
         // at 1, and 0 is refused.
         EXPECT_EQ(r.settingValue, 0);
     }},
    {"ai-set 10.77.0.11 interval 255",
     [](const Request& r) {
         EXPECT_EQ(r.aiSetting, AiSetting::Interval);
         EXPECT_EQ(r.settingValue, 255);
     }},
    // Leading zeros are decimal, not octal.
    {"ai-set 10.77.0.11 samples 010",
     [](const Request& r) {
         EXPECT_EQ(r.aiSetting, AiSetting::Samples);
         EXPECT_EQ(r.settingValue, 10);
     }},
    {"ai-set 10.77.0.11 offset-binary 1",
     [](const Request& r) {
         EXPECT_EQ(r.aiSetting, AiSetting::OffsetBinary);
         EXPECT_EQ(r.settingValue, 1);
     }},
    {"ai-read 10.77.0.11",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AiRead);
         EXPECT_EQ(r.channel, 0);
         // A plain read is done once. This default gives way to 0, reading without end, when
         // --interval is given without --count.
         EXPECT_EQ(r.count, 1);
         EXPECT_FALSE(r.unsignedValues);
     }},
    {"ai 10.77.0.11 8 -u",
     [](const Request& r) {
         EXPECT_EQ(r.channel, 8);
         EXPECT_TRUE(r.unsignedValues);
     }},
    {"ai-read 10.77.0.11 --all --count 3 --interval 0.5",
     [](const Request& r) {
         EXPECT_EQ(r.channel, 0);
         // With both options given, the count stands as typed and the interval does not turn it
         // into an endless read.
         EXPECT_EQ(r.count, 3);
         EXPECT_DOUBLE_EQ(r.intervalSeconds, 0.5);
     }},
    // An interval alone watches until interrupted.
    {"ai-read 10.77.0.11 1 --interval 2",
     [](const Request& r) {
         EXPECT_EQ(r.count, 0);
         EXPECT_DOUBLE_EQ(r.intervalSeconds, 2.0);
     }},
    // The bounds of the interval, and decimal digits read as decimal.
    {"di 10.77.0.11 --interval 0.1",
     [](const Request& r) { EXPECT_DOUBLE_EQ(r.intervalSeconds, 0.1); }},
    {"di 10.77.0.11 --interval 86400",
     [](const Request& r) { EXPECT_DOUBLE_EQ(r.intervalSeconds, 86400.0); }},
    {"di 10.77.0.11 --interval 010",
     [](const Request& r) { EXPECT_DOUBLE_EQ(r.intervalSeconds, 10.0); }},
    {"ao-write 10.77.0.11 1 -2048",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AoWrite);
         EXPECT_EQ(r.channel, 1);
         // A word that starts with a minus must be taken as a number here and not as an unknown
         // option.
         EXPECT_EQ(r.values, std::vector<int>({-2048}));
     }},
    {"ao-write 10.77.0.11 4 4095",
     [](const Request& r) {
         EXPECT_EQ(r.channel, 4);
         // The accepted range runs from -2048, the lowest signed 12-bit value, to 4095, the
         // highest unsigned one, so both ways of writing an output value are allowed.
         EXPECT_EQ(r.values, std::vector<int>({4095}));
     }},
    {"ao-write 10.77.0.11 --all 0 -1 2047 -2048",
     [](const Request& r) {
         EXPECT_EQ(r.channel, 0);
         // The values keep their order, the first for channel 1. Four is the most that --all
         // takes; a fifth is a usage error.
         EXPECT_EQ(r.values, std::vector<int>({0, -1, 2047, -2048}));
     }},
    {"ao-write 10.77.0.11 --all 7",
     [](const Request& r) {
         EXPECT_EQ(r.channel, 0);
         // Fewer than four values are allowed after --all, but none at all is refused.
         EXPECT_EQ(r.values, std::vector<int>({7}));
     }},
    {"ao-read 10.77.0.11 4",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AoRead);
         EXPECT_EQ(r.channel, 4);
     }},
    {"ao 10.77.0.11 --all", [](const Request& r) { EXPECT_EQ(r.channel, 0); }},
    {"ao-set 10.77.0.11 offset-binary 0",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::AoSet);
         // offset-binary is the only setting of ao-set, so its value alone says everything and
         // aiSetting is not checked.
         EXPECT_EQ(r.settingValue, 0);
     }},
    {"do-set 10.77.0.11 1",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::DoSet);
         EXPECT_EQ(r.state, 1);
     }},
    {"do 10.77.0.11 --count 0 --interval 1",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::DoRead);
         // A count of 0 typed by the user is valid and gives the same request as an interval
         // alone: reading until interrupted.
         EXPECT_EQ(r.count, 0);
     }},
    {"di-read 10.77.0.11", [](const Request& r) { EXPECT_EQ(r.command, Command::DiRead); }},
    {"pin-read 10.77.0.11",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::PinRead);
         // Without a pin name both inputs are meant; the rows below pick one pin by name.
         EXPECT_EQ(r.pin, PinSelect::Both);
     }},
    {"pin 10.77.0.11 in2", [](const Request& r) { EXPECT_EQ(r.pin, PinSelect::In2); }},
    {"pin-read 10.77.0.11 out", [](const Request& r) { EXPECT_EQ(r.pin, PinSelect::Out); }},
    {"pin-set 10.77.0.11 0",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::PinSet);
         EXPECT_EQ(r.state, 0);
     }},
    // Global options count before and after the command.
    {"--json -v di 10.77.0.11",
     [](const Request& r) {
         EXPECT_TRUE(r.json);
         EXPECT_TRUE(r.verbose);
     }},
    {"di 10.77.0.11 --json --verbose",
     [](const Request& r) {
         EXPECT_TRUE(r.json);
         EXPECT_TRUE(r.verbose);
     }},
    {"--interface eth1 scan",
     [](const Request& r) {
         EXPECT_EQ(r.command, Command::Scan);
         // The text after --interface is kept as typed. It may be a name, as here, or an address,
         // as in the next row, and it is empty when the option is not given.
         EXPECT_EQ(r.interface, "eth1");
     }},
    {"find 02-11-22-33-44-01 --interface 10.78.0.1",
     [](const Request& r) { EXPECT_EQ(r.interface, "10.78.0.1"); }},
    {"di 10.77.0.11", [](const Request& r) { EXPECT_EQ(r.interface, ""); }},
};

INSTANTIATE_TEST_SUITE_P(Commands, ValidCommandLine, ::testing::ValuesIn(kValidCases));

class UsageError : public ::testing::TestWithParam<const char*> {};

// Asks only that there is some text. The exact wording is compared in UsageMessage, so a line can
// be added to this table without fixing its message.
TEST_P(UsageError, ExitsWithTwoAndSaysWhy) {
    const ParseOutcome outcome = parseCommandLine(words(GetParam()));
    EXPECT_FALSE(outcome.run);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_FALSE(outcome.error.empty());
}

// Many rows lie one step outside a limit: number 33 against 32, output 4096 against 4095 and -2049
// against -2048, interval 0.09 against 0.1 and 86401 against 86400. The count 99999999999 does not
// fit a 32-bit int and must be refused, not cut down to a number that happens to be valid.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageError,
    ::testing::Values("",                          // no command at all
                      "frobnicate 10.77.0.11",     // unknown command
                      "version extra",             // stray argument
                      "find",                      // missing MAC
                      "find 00-20-4A-84-FE",       // too short
                      "find 00-20-4A-84-FE-4CC",   // too long
                      "find 00-20:4A-84-FE-4C",    // mixed separators
                      "find 00-20-4G-84-FE-4C",    // not hex
                      "assign 00-20-4A-84-FE-4C",  // missing IP
                      "assign 00-20-4A-84-FE-4C 10.77.0.50 --number 33",
                      "assign 00-20-4A-84-FE-4C 10.77.0.50 --number -1",
                      "assign 00-20-4A-84-FE-4C 10.77.0.256",
                      "firmware",                       // missing HOST
                      "firmware 10.77.0",               // three octets
                      "firmware 10.77.0.011",           // leading zero would read as octal
                      "firmware device.local",          // names are not accepted
                      "firmware 10.77.0.11 --count 2",  // not a repeatable read
                      "ai-set 10.77.0.11 range 4", "ai-set 10.77.0.11 range -1",
                      "ai-set 10.77.0.11 speed 256", "ai-set 10.77.0.11 interval 0",
                      "ai-set 10.77.0.11 samples 256", "ai-set 10.77.0.11 offset-binary 2",
                      "ai-set 10.77.0.11 gain 1",     // unknown setting
                      "ai-set 10.77.0.11 range 0x2",  // decimal only
                      "ai-set 10.77.0.11 range",      // missing value
                      "ai-read 10.77.0.11 0", "ai-read 10.77.0.11 9",
                      "ai-read 10.77.0.11 3 --all",  // channel and --all together
                      "ai-read 10.77.0.11 --count -1", "ai-read 10.77.0.11 --interval -0.5",
                      "ai-read 10.77.0.11 --interval 0",  // would flood the device
                      "ai-read 10.77.0.11 --interval 0.09", "ai-read 10.77.0.11 --interval 86401",
                      "ai-read 10.77.0.11 --interval nan",  // passes a plain range check
                      "ai-read 10.77.0.11 --interval inf",
                      "ai-read 10.77.0.11 --interval 0x10",  // not hex
                      "ai-read 10.77.0.11 --interval 1e1", "ai-read 10.77.0.11 --interval 1.2.3",
                      "ai-read 10.77.0.11 --interval .", "ai-read 10.77.0.11 --interval",
                      "ai-read 10.77.0.11 --count x", "ai-read 10.77.0.11 --count 99999999999",
                      "ai-read 10.77.0.11,10.77.0.11",  // one module twice
                      "ai-read 10.77.0.11,",            // empty address
                      "ai-read ,10.77.0.11",
                      "do-read 10.77.0.11,10.77.0.012",  // each address checked
                      "do-set 10.77.0.11,10.77.0.12 1",  // writes take one module
                      "ai-set 10.77.0.11,10.77.0.12 range 1",
                      "assign 00-20-4A-84-FE-4C 10.77.0.50 --force 1",  // a flag takes no value
                      "ao-write 10.77.0.11 1",                          // value missing
                      "ao-write 10.77.0.11 1 2 3",  // one channel takes one value
                      "ao-write 10.77.0.11 0 100", "ao-write 10.77.0.11 5 100",
                      "ao-write 10.77.0.11 1 4096", "ao-write 10.77.0.11 1 -2049",
                      "ao-write 10.77.0.11 --all 1 2 3 4 5", "ao-write 10.77.0.11 --all 1 4096",
                      "ao-write 10.77.0.11 --all", "ao-read 10.77.0.11 5",
                      "ao-set 10.77.0.11 range 1",  // only offset-binary
                      "ao-set 10.77.0.11 offset-binary 2", "do-set 10.77.0.11 2",
                      "do-set 10.77.0.11", "do-read 10.77.0.11 1", "di-read",
                      "pin-read 10.77.0.11 in3", "pin-set 10.77.0.11 -1", "--frobnicate version"));

// A usage error says in the user's words what was wrong, with the same
// "qmnio:" prefix as a run-time error, and where the right form is shown.
struct MessageCase {
    const char* line;
    // Held without its line break; the test adds one after this line and one after the help line.
    const char* firstLine;
    const char* helpLine;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.line; }

class UsageMessage : public ::testing::TestWithParam<MessageCase> {};

// Compares the whole error text, so the message has to be exactly two lines, and a third line or a
// missing line break fails.
TEST_P(UsageMessage, ReadsNaturally) {
    const ParseOutcome outcome = parseCommandLine(words(GetParam().line));
    EXPECT_EQ(outcome.exitCode, 2);
    // Nothing may go to stdout on an error, where a script would take it for a result.
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.error, std::string(GetParam().firstLine) + "\n" + GetParam().helpLine + "\n");
}

// Used where no command was recognised, so there is no command whose own help could be named.
const char* const kTopHelp = "Run 'qmnio --help' for the list of commands.";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageMessage,
    ::testing::Values(
        MessageCase{"frobnicate 10.77.0.11", "qmnio: unknown command 'frobnicate'", kTopHelp},
        MessageCase{"--json -v frob", "qmnio: unknown command 'frob'", kTopHelp},
        MessageCase{
            "10.77.0.11 ai",
            "qmnio: the command comes first, then its arguments: qmnio ai-read 10.77.0.11 ...",
            "Run 'qmnio ai-read --help' for its arguments."},
        MessageCase{"assign 10.77.0.50 00-20-4A-84-FE-4C",
                    "qmnio: assign: MAC: '10.77.0.50' is an IP address; give the hardware address "
                    "first, six hex pairs such as 00-20-4A-84-FE-4C",
                    "Run 'qmnio assign --help' for its arguments."},
        MessageCase{"firmware 00-20-4A-84-FE-4C",
                    "qmnio: firmware: HOST: '00-20-4A-84-FE-4C' is a hardware address; give the "
                    "device's IPv4 address, such as 10.77.0.11 ('qmnio find MAC' shows it)",
                    "Run 'qmnio firmware --help' for its arguments."},
        MessageCase{"--json", "qmnio: no command given",
                    "Run 'qmnio --help' for the commands and options."},
        MessageCase{"ai-read 10.77.0.11 --interval abc",
                    "qmnio: ai-read: --interval: 'abc' is not a number of seconds such as 0.5 or 2",
                    "Run 'qmnio ai-read --help' for its arguments."},
        MessageCase{"di 10.77.0.11 --interval 0",
                    "qmnio: di-read: --interval: must be 0.1 to 86400 seconds, not 0",
                    "Run 'qmnio di-read --help' for its arguments."},
        MessageCase{"ai 10.77.0.11 9", "qmnio: ai-read: CHANNEL: must be 1 to 8, not 9",
                    "Run 'qmnio ai-read --help' for its arguments."},
        MessageCase{"ao-write 10.77.0.11 9 100", "qmnio: ao-write: CHANNEL: must be 1 to 4, not 9",
                    "Run 'qmnio ao-write --help' for its arguments."},
        MessageCase{"ao-write 10.77.0.11 1 5000",
                    "qmnio: ao-write: VALUE: must be -2048 to 4095, not 5000",
                    "Run 'qmnio ao-write --help' for its arguments."},
        MessageCase{"ai-set 10.77.0.11 range 9",
                    "qmnio: ai-set: VALUE: must be 0 to 3 for range, not 9",
                    "Run 'qmnio ai-set --help' for its arguments."},
        MessageCase{"do-set 10.77.0.11 2", "qmnio: do-set: STATE: must be 0 or 1, not 2",
                    "Run 'qmnio do-set --help' for its arguments."},
        MessageCase{"ai-set 10.77.0.11 range 0x2",
                    "qmnio: ai-set: VALUE: '0x2' is not a decimal number",
                    "Run 'qmnio ai-set --help' for its arguments."},
        MessageCase{"ai-set 10.77.0.11 gain 1",
                    "qmnio: ai-set: SETTING: 'gain' is not range, speed, interval, samples or "
                    "offset-binary",
                    "Run 'qmnio ai-set --help' for its arguments."},
        MessageCase{"find", "qmnio: find: MAC is missing",
                    "Run 'qmnio find --help' for its arguments."},
        MessageCase{"do-read 10.77.0.11 1", "qmnio: do-read: unexpected argument '1'",
                    "Run 'qmnio do-read --help' for its arguments."},
        MessageCase{"do-read 10.77.0.11 1 --bogus 2",
                    "qmnio: do-read: unknown option '--bogus'; unexpected arguments '1' '2'",
                    "Run 'qmnio do-read --help' for its arguments."},
        MessageCase{"ai-read 10.77.0.11 3 --all", "qmnio: ai-read: give CHANNEL or --all, not both",
                    "Run 'qmnio ai-read --help' for its arguments."},
        MessageCase{"ao 10.77.0.11 --count", "qmnio: ao-read: --count needs a value",
                    "Run 'qmnio ao-read --help' for its arguments."}));

// Every numeric option and argument refuses the spellings of values that
// are no finite number in its range: NaN and infinities above all, which
// would otherwise turn into waits of days or undefined conversions.
struct NumericOption {
    const char* prefix;  // the command line up to the value
    const char* suffix;  // what follows the value
};

void PrintTo(const NumericOption& c, std::ostream* os) { *os << c.prefix << " X" << c.suffix; }

class NonFiniteNumber : public ::testing::TestWithParam<NumericOption> {};

// Each kind of spelling gets past some simpler check. NaN is neither below nor above any limit,
// 1e400 is too large for a double and 1e-400 too small, and 0x1p3, +1 and " 1" are forms that the
// C library's strtod reads as 8, 1 and 1.
TEST_P(NonFiniteNumber, IsAUsageError) {
    for (const char* value : {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e400", "1e-400",
                              "0x1p3", "+1", " 1", ""}) {
        std::vector<std::string> args = words(GetParam().prefix);
        // Added after the splitting, so that " 1" keeps its blank and "" stays an argument; as
        // part of the prefix both would be lost.
        args.push_back(value);
        for (const std::string& word : words(GetParam().suffix)) args.push_back(word);
        const ParseOutcome outcome = parseCommandLine(args);
        EXPECT_FALSE(outcome.run) << GetParam().prefix << " '" << value << "'";
        EXPECT_EQ(outcome.exitCode, 2) << GetParam().prefix << " '" << value << "'";
        EXPECT_EQ(outcome.output, "");
    }
}

// Covers options and positional arguments alike, whole numbers as well as seconds. The row ending
// in "--all 1" tests the second value of a list, so that checking only the first one would not be
// enough.
INSTANTIATE_TEST_SUITE_P(
    Options, NonFiniteNumber,
    ::testing::Values(
        NumericOption{"scan --wait", ""}, NumericOption{"ai-read 10.77.0.11 --interval", ""},
        NumericOption{"di-read 10.77.0.11 --interval", ""},
        NumericOption{"ao-read 10.77.0.11 --count", ""},
        NumericOption{"pin-read 10.77.0.11 --count", ""},
        NumericOption{"assign 02-11-22-33-44-01 10.77.0.50 --number", ""},
        NumericOption{"ai-read 10.77.0.11", ""}, NumericOption{"ao-read 10.77.0.11", ""},
        NumericOption{"ai-set 10.77.0.11 range", ""},
        NumericOption{"ao-set 10.77.0.11 offset-binary", ""},
        NumericOption{"ao-write 10.77.0.11 1", ""}, NumericOption{"ao-write 10.77.0.11", "100"},
        NumericOption{"ao-write 10.77.0.11 --all 1", ""}, NumericOption{"do-set 10.77.0.11", ""},
        NumericOption{"pin-set 10.77.0.11", ""}));

TEST(ScanWait, TakesAFiniteNumberOfSecondsInItsRange) {
    const ParseOutcome outcome = parseCommandLine(words("scan --wait 0.25"));
    // The request is read on the next line and means something only if the line was accepted.
    ASSERT_TRUE(outcome.run) << outcome.error;
    EXPECT_DOUBLE_EQ(outcome.request.waitSeconds, 0.25);
    // The range of --wait is its own: 60.5 seconds is refused here, while --interval goes up to
    // 86400.
    for (const char* wait : {"0", "0.09", "60.5", "61"}) {
        EXPECT_EQ(parseCommandLine({"scan", "--wait", wait}).exitCode, 2) << wait;
    }
    // The wording is the same as for --interval, with only the command and the option exchanged.
    EXPECT_EQ(parseCommandLine({"scan", "--wait", "nan"}).error,
              "qmnio: scan: --wait: 'nan' is not a number of seconds such as 0.5 or 2\n"
              "Run 'qmnio scan --help' for its arguments.\n");
}

TEST(HostList, HoldsAtMostTheLimitOfModules) {
    std::string hosts;
    for (std::size_t i = 1; i <= kMaxHosts + 1; ++i)
        hosts += (i > 1 ? "," : "") + std::string("10.77.1.") + std::to_string(i);
    EXPECT_EQ(parseCommandLine({"di-read", hosts}).exitCode, 2);
    // Cuts at the last comma, which removes the comma together with the address and leaves no
    // empty entry at the end.
    hosts.resize(hosts.rfind(','));
    EXPECT_TRUE(parseCommandLine({"di-read", hosts}).run);
}

// A module's new address can be no host's: these are refused before the
// library is opened, so nothing is sent.
TEST(AssignAddress, RefusesAddressesNoHostCanHave) {
    for (const char* ip : {"0.0.0.0", "255.255.255.255"}) {
        const ParseOutcome outcome = parseCommandLine({"assign", "02-11-22-33-44-01", ip});
        EXPECT_EQ(outcome.exitCode, 2) << ip;
        EXPECT_EQ(outcome.error,
                  std::string("qmnio: assign: IP: '") + ip +
                      "' is no host's address; give the module's new address, such "
                      "as 10.77.0.50\nRun 'qmnio assign --help' for its arguments.\n");
    }
}

// Help is not an error: it goes to stdout and ends with 0, on every level.
class Help : public ::testing::TestWithParam<const char*> {};

TEST_P(Help, PrintsToStdoutAndExitsWithZero) {
    const ParseOutcome outcome = parseCommandLine(words(GetParam()));
    // run is unset although the exit code is 0: a caller has to look at run, not at the exit code,
    // to know whether there is a command to carry out.
    EXPECT_FALSE(outcome.run);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("Usage"), std::string::npos) << outcome.output;
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;
}

// Has both spellings of the option, each with and without a command in front. Required arguments
// may be missing: "find --help" gives help, while "find" alone is a usage error.
INSTANTIATE_TEST_SUITE_P(Levels, Help,
                         ::testing::Values("--help", "-h", "find --help", "ai-read -h",
                                           "ao-write --help", "pin-set --help"));

TEST(Version, PrintsTheToolsNameAndVersionAndExitsWithZero) {
    const ParseOutcome outcome = parseCommandLine({"--version"});
    EXPECT_FALSE(outcome.run);
    EXPECT_EQ(outcome.exitCode, 0);
    // QMNIO_VERSION has to be a string literal, since the compiler joins it with the texts on
    // either side.
    EXPECT_EQ(outcome.output, "qmnio " QMNIO_VERSION "\n");
    EXPECT_EQ(outcome.error, "");
}

TEST(HelpText, TopLevelListsEveryCommandAndTheExitCodes) {
    const std::string help = parseCommandLine({"--help"}).output;
    // The names are written out by hand, so a command added to the tool is checked here only once
    // it is added to this list too.
    for (const char* command :
         {"version", "find", "assign", "firmware", "ai-set", "ai-read", "ao-write", "ao-read",
          "ao-set", "do-set", "do-read", "di-read", "pin-read", "pin-set"}) {
        EXPECT_NE(help.find(command), std::string::npos) << command;
    }
    EXPECT_NE(help.find("Exit codes"), std::string::npos);
}

}  // namespace
}  // namespace qmnio
