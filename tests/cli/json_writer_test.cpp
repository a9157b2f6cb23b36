// JSON output must stay parseable whatever text a device sends back.
#include "json_writer.h"

#include <gtest/gtest.h>

namespace qmnio {
namespace {

struct EscapeCase {
    std::string text;
    std::string literal;
};

// Named by the expected literal, which is plain ASCII.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.literal; }

class JsonStringEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscape, GivesAValidLiteral) {
    EXPECT_EQ(jsonString(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringEscape,
    ::testing::Values(EscapeCase{"", "\"\""}, EscapeCase{"Rev:1.00", "\"Rev:1.00\""},
                      EscapeCase{"a\"b", "\"a\\\"b\""}, EscapeCase{"a\\b", "\"a\\\\b\""},
                      EscapeCase{"V1\r\n", "\"V1\\r\\n\""}, EscapeCase{"\t", "\"\\t\""},
                      EscapeCase{std::string("a\0b", 3), "\"a\\u0000b\""},
                      EscapeCase{"\x1b[1m", "\"\\u001B[1m\""}, EscapeCase{"\x7f", "\"\\u007F\""},
                      // A single byte from a device is not UTF-8: it is escaped.
                      EscapeCase{"\xb1", "\"\\u00B1\""}));

TEST(JsonObject, WritesMembersInOrderOnOneLine) {
    JsonObject json;
    json.add("command", "ai-read")
        .add("ok", true)
        .add("channel", 3)
        .add("values", std::vector<long>{-1, 0, 65535});
    json.add("empty", std::vector<long>{});
    EXPECT_EQ(
        json.str(),
        "{\"command\":\"ai-read\",\"ok\":true,\"channel\":3,\"values\":[-1,0,65535],\"empty\":[]}");
    EXPECT_EQ(JsonObject().str(), "{}");
}

}  // namespace
}  // namespace qmnio
