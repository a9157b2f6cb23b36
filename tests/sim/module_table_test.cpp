// The table of modules a shared qm-devsim serves (--modules): what it takes
// and what it refuses, with the line that is wrong.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_table.h"

namespace {

using devsim::ModuleEntry;

// Feeds table text straight to the parser, with no simulator running, and checks either the
// entries it fills in or the error text it returns. A good table must keep its line order; a bad
// one must be refused with a message that starts with the table's name and, where one line is at
// fault, its number. The good table mixes in a comment, a blank line, leading spaces, a tab and
// both address separators.
TEST(ModuleTable, ReadsEveryModuleInOrder) {
    std::vector<ModuleEntry> modules;
    std::string error;
    ASSERT_TRUE(
        devsim::ParseModuleTable("# bench b\n"
                                 "b-m1 02:11:22:33:44:01 /run/b/b-m1.ctl /run/b/b-m1.log\n"
                                 "\n"
                                 "  b-m2\t02-11-22-33-45-0a /run/b/b-m2.ctl /run/b/b-m2.log\n",
                                 "table", modules, &error))
        << error;
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].netns, "b-m1");
    EXPECT_EQ(modules[0].control_path, "/run/b/b-m1.ctl");
    EXPECT_EQ(modules[0].log_path, "/run/b/b-m1.log");
    EXPECT_EQ(modules[1].netns, "b-m2");
    // The address was written with a lower-case "0a"; formatting gives upper case, so the
    // comparison does not depend on the input's spelling.
    EXPECT_EQ(devsim::FormatMac(modules[1].mac), "02-11-22-33-45-0A");
}

struct BadTable {
    const char* name;
    std::string text;
    const char* reason;  // part of the error, which names the line
};

class BadTables : public ::testing::TestWithParam<BadTable> {};

TEST_P(BadTables, AreRefusedWithTheirLine) {
    std::vector<ModuleEntry> modules;
    std::string error;
    EXPECT_FALSE(devsim::ParseModuleTable(GetParam().text, "t", modules, &error));
    // Only part of the message is compared, so its remaining wording may change without breaking
    // the cases.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTables,
    ::testing::Values(
        BadTable{"empty", "# nothing\n", "t: no modules"},
        BadTable{"three_fields", "a 02:11:22:33:44:01 /c\n", "t:1: expected NAMESPACE MAC"},
        BadTable{"five_fields", "a 02:11:22:33:44:01 /c /l x\n", "t:1: expected"},
        BadTable{"bad_mac", "a 02:11:22:33:44 /c /l\n", "t:1: not a hardware address"},
        BadTable{"path_as_namespace", "../a 02:11:22:33:44:01 /c /l\n",
                 "t:1: not a namespace name"},
        BadTable{"namespace_twice", "a 02:11:22:33:44:01 /c1 /l1\n\na 02:11:22:33:44:02 /c2 /l2\n",
                 "t:3: namespace or control socket used twice"},
        BadTable{"control_twice", "a 02:11:22:33:44:01 /c /l1\nb 02:11:22:33:44:02 /c /l2\n",
                 "t:2: namespace or control socket used twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleTable, IsBounded) {
    std::string text;
    // One entry more than allowed. Namespace and control path differ on each line, since a repeat
    // would be refused as a duplicate before the limit is reached.
    for (std::size_t k = 1; k <= devsim::kMaxTableModules + 1; ++k)
        text += "m" + std::to_string(k) + " 02:11:22:33:44:01 /c" + std::to_string(k) + " /l\n";
    std::vector<ModuleEntry> modules;
    std::string error;
    EXPECT_FALSE(devsim::ParseModuleTable(text, "t", modules, &error));
    EXPECT_NE(error.find("more than 4096 modules"), std::string::npos) << error;
}

}  // namespace
