// What the documents promise, against what is built: the result-code tables
// of the README, docs/qmnio.md and docs/result-codes.md against the one table the library and
// the tool are built from; every "RC_NAME (-N)" that the documents and the
// public header mention; and the true time bounds and trust model, which all
// four places a user reads (header, README, tool manual, --help) must state.
#include "command_line.h"
#include "result_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qmnio {
namespace {

struct Row {
    int code;
    std::string name;
    std::string meaning;
    bool operator==(const Row& other) const {
        return code == other.code && name == other.name && meaning == other.meaning;
    }
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << row.code << " " << row.name << " \"" << row.meaning << "\"";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Documents may write the minus sign as U+2212.
std::string asciiMinus(std::string text) {
    const std::string minus = "\xE2\x88\x92";
    for (std::size_t at; (at = text.find(minus)) != std::string::npos;)
        text.replace(at, minus.size(), "-");
    return text;
}

// Table rows of the form | -101 | `RC_CONNECT_TIMEOUT` | meaning |
std::vector<Row> resultCodeRows(const std::string& markdown) {
    static const std::regex row(R"(^\| *(-?[0-9]+) *\| *`(RC_[A-Z0-9_]+)` *\| *(.*[^ ]) *\| *$)");
    std::vector<Row> rows;
    std::istringstream lines(asciiMinus(markdown));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            rows.push_back({std::stoi(match[1]), match[2], match[3]});
        }
    }
    return rows;
}

std::vector<Row> tableRows() {
    std::vector<Row> rows;
    for (const ResultCodeInfo& info : resultCodeTable())
        rows.push_back({info.code, info.name, info.meaning});
    return rows;
}

// The table as the documents hold it, to paste where one has drifted.
std::string expectedMarkdown() {
    std::string out = "| Code | Name | Meaning |\n|---|---|---|\n";
    for (const Row& row : tableRows()) {
        out += "| " + std::to_string(row.code) + " | `" + row.name + "` | " + row.meaning + " |\n";
    }
    return out;
}

class DocumentedTable : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentedTable, EqualsTheResultCodeTable) {
    const std::string text = readFile(GetParam());
    ASSERT_FALSE(text.empty()) << "not read: " << GetParam();
    EXPECT_EQ(resultCodeRows(text), tableRows()) << GetParam() << " must hold this table:\n"
                                                 << expectedMarkdown();
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedTable,
                         ::testing::Values(QM_README_PATH, QM_QMNIO_DOC_PATH,
                                           QM_RESULT_CODES_DOC_PATH));

class MentionedCodes : public ::testing::TestWithParam<const char*> {};

// "RC_SEND_FAILED (-201)" and `RC_NOT_READY` in running text: the name must
// exist, and a number beside it must be its own.
TEST_P(MentionedCodes, ExistWithTheirOwnNumbers) {
    const std::string text = asciiMinus(readFile(GetParam()));
    ASSERT_FALSE(text.empty()) << "not read: " << GetParam();
    std::map<std::string, int> codes;
    for (const ResultCodeInfo& info : resultCodeTable()) codes[info.name] = info.code;

    static const std::regex mention(R"((RC_[A-Z0-9_]+)(?:`? ?\((-?[0-9]+)\))?)");
    int mentions = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mention);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (name == "RC_UNKNOWN")
            continue;  // the tool's own stand-in for a number it does not know
        ++mentions;
        const auto code = codes.find(name);
        if (code == codes.end()) {
            ADD_FAILURE() << GetParam() << " names " << name << ", which is no result code";
            continue;
        }
        if ((*it)[2].matched) {
            EXPECT_EQ(std::stoi((*it)[2]), code->second) << GetParam() << ": " << it->str();
        }
    }
    EXPECT_GT(mentions, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Documents, MentionedCodes,
                         ::testing::Values(QM_README_PATH, QM_QMNIO_DOC_PATH, QM_NIO_HEADER_PATH,
                                           QM_RESULT_CODES_DOC_PATH));

// A call's waits are bounded one by one, the call is not; the worst cases are
// those of a device that drips its reply (a 25-byte firmware reply: 26 waits
// of 5 s) and of the raised conversion wait; discovery has no bound at all;
// and the library trusts the network, resolver included.
TEST(DocumentedTimeBounds, EveryPlaceAUserReadsStatesTheWorstCasesAndTheTrust) {
    const std::map<std::string, std::string> places = {
        {"header", readFile(QM_NIO_HEADER_PATH)},
        {"README", readFile(QM_README_PATH)},
        {"docs/qmnio.md", readFile(QM_QMNIO_DOC_PATH)},
        {"qmnio --help", parseCommandLine({"--help"}).output},
    };
    const char* const statements[] = {
        "a (call|command) is not",  // each wait is bounded, the whole is not
        "130 s",                    // firmware read, one byte per wait
        "about 30 min",             // analog input read with the raised wait
        "no overall bound",         // discovery
        "name server",              // host texts may go to the resolver
    };
    for (const auto& place : places) {
        ASSERT_FALSE(place.second.empty()) << place.first;
        // Line breaks in comments and help text do not split a statement.
        std::string text = std::regex_replace(place.second, std::regex(R"(\s*\n\s*(\*\s*)?)"), " ");
        for (const char* statement : statements) {
            EXPECT_TRUE(std::regex_search(text, std::regex(statement)))
                << place.first << " does not say: " << statement;
        }
    }
}

}  // namespace
}  // namespace qmnio
