// The tool's table of result codes against the one table file that the
// public header's constants come from: the tool must show every code with
// the name and sentence written there.
#include "result_codes.h"
#include "exit_codes.h"

#include "Qm_Nio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qmnio {
namespace {

// name -> "number: meaning", as the table file writes each entry.
std::map<std::string, std::string> entriesOfTheTableFile() {
    // A path that cannot be opened raises no error here: the text stays empty, the map comes back
    // empty, and the size check in the first test reports it.
    std::ifstream file(QM_NIO_RESULT_CODES_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    // The three groups take the name, the number and the sentence, and the sentence ends at the
    // first quote mark. The pattern itself contains a closing bracket followed by a quote, so the
    // raw string needs its own delimiter. Each comma must be followed by exactly one space, or the
    // entry is not matched.
    const std::regex entry(R"re(QM_NIO_RESULT_CODE\((RC_[A-Z0-9_]+), (-?[0-9]+), "([^"]*)"\))re");
    std::map<std::string, std::string> entries;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), entry);
         it != std::sregex_iterator(); ++it) {
        // For RC_DEVICE_NOT_FOUND this stores "-1008: no device with that hardware address
        // answered". A name written twice keeps its last entry.
        entries[(*it)[1]] = (*it)[2].str() + ": " + (*it)[3].str();
    }
    return entries;
}

TEST(ResultCodeTable, HoldsExactlyTheEntriesOfTheTableFile) {
    const std::map<std::string, std::string> written = entriesOfTheTableFile();
    // Stops the test when the file was not read or the pattern no longer fits it, since the
    // comparison below would then mean little.
    ASSERT_GT(written.size(), 30u) << "table not read: " << QM_NIO_RESULT_CODES_PATH;

    std::map<std::string, std::string> table;
    for (const ResultCodeInfo& info : resultCodeTable()) {
        table[info.name] = std::to_string(info.code) + ": " + info.meaning;
    }
    EXPECT_EQ(table, written);
}

TEST(ResultCodeTable, EveryEntryHasAUniqueNumberAndASentence) {
    std::set<int> numbers;
    for (const ResultCodeInfo& info : resultCodeTable()) {
        // insert reports false for a number already seen. The comparison by name above cannot show
        // that two names share one number.
        EXPECT_TRUE(numbers.insert(info.code).second) << info.name;
        EXPECT_GT(std::string(info.meaning).size(), 5u) << info.name;
    }
}

TEST(ResultCodeTable, FormatsNameNumberAndMeaning) {
    EXPECT_EQ(formatResultCode(RC_DEVICE_NOT_FOUND),
              "RC_DEVICE_NOT_FOUND (-1008): no device with that hardware address answered");
    // A number outside the table is shown, not hidden.
    EXPECT_EQ(formatResultCode(-77).rfind("RC_UNKNOWN (-77): ", 0), 0u);
}

struct ExitCase {
    int resultCode;
    int exitCode;
};

// GoogleTest finds this by argument type and prints the result code for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.resultCode; }

class ExitCodeOfResult : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeOfResult, FallsInItsCategory) {
    EXPECT_EQ(exitCodeForResult(GetParam().resultCode), GetParam().exitCode)
        << formatResultCode(GetParam().resultCode);
}

INSTANTIATE_TEST_SUITE_P(
    Categories, ExitCodeOfResult,
    ::testing::Values(ExitCase{RC_OK, 0}, ExitCase{RC_NOT_READY, 1},
                      ExitCase{RC_CONNECT_TIMEOUT, 1}, ExitCase{RC_NOT_CONNECTED, 1},
                      ExitCase{RC_RECEIVE_TIMEOUT, 1}, ExitCase{RC_RECEIVE_UNEXPECTED, 1},
                      ExitCase{RC_CLOSE_NO_CONNECTION, 1}, ExitCase{RC_UDP_WRONG_LENGTH, 1},
                      ExitCase{RC_DEVICE_BAD_REPLY, 1}, ExitCase{RC_BAD_ARGUMENT, 2},
                      ExitCase{RC_DEVICE_NOT_FOUND, 3}, ExitCase{RC_DEVICE_REJECTED, 4},
                      ExitCase{RC_NO_INTERFACE, 5}, ExitCase{RC_SEVERAL_INTERFACES, 5},
                      ExitCase{RC_SOCKETS_START_FAILED, 5}, ExitCase{RC_NOT_IN_SUBNET, 6},
                      ExitCase{RC_ARP_FAILED, 8}));

TEST(ExitCodeOfOpen, AnyFailureOfOpenIsCategoryFive) {
    EXPECT_EQ(exitCodeForOpenFailure(RC_OK), 0);
    // The same code also gives 5 through exitCodeForResult, so both routes to an exit status agree
    // on it.
    EXPECT_EQ(exitCodeForOpenFailure(RC_SEVERAL_INTERFACES), 5);
    EXPECT_EQ(exitCodeForOpenFailure(RC_IFLIST_QUERY_FAILED), 5);
}

}  // namespace
}  // namespace qmnio
