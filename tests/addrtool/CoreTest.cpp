// The dialog core without a toolkit: start state, the three handlers with
// every outcome, the busy cursor around the calls that may wait, and the log.
#include "AddrToolCore.h"
#include "FakeView.h"
#include "HandlerCases.h"
#include "ScriptedNio.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Lets a table case choose its handler by control id. An id outside the three fails the test
// instead of passing as a press that did nothing; FAIL returns from this function only, so the
// caller's checks still run.
void Press(AddrToolCore& core, int button) {
    switch (button) {
        case IDC_READ_DLL_VERSION: core.OnReadDllVersion(); return;
        case IDC_READ_IP: core.OnReadIp(); return;
        case IDC_WRITE_IP: core.OnWriteIp(); return;
    }
    FAIL() << "no button " << button;
}

class CoreTest : public testing::Test {
  protected:
    // The script and the call record are reached through free functions, outside the fixture, so
    // they are reset before each test to keep one test's calls out of the next.
    void SetUp() override { ResetScriptedNio(); }
    // Must stay declared before core, which is constructed with it: members are initialised in
    // declaration order and destroyed in reverse.
    FakeView view;
    AddrToolCore core{view};
};

TEST_F(CoreTest, StartStateSetsVersionThenMacAndNothingElse) {
    core.OnInitDialog();
    // Comparing the whole vector pins the order and also rules out a third field being set.
    EXPECT_EQ(view.fieldsSet, (std::vector<int>{IDC_DLL_VERSION, IDC_MAC_ADDRESS}));
    EXPECT_EQ(view.fields[IDC_DLL_VERSION], "……不明……");
    EXPECT_EQ(view.fields[IDC_MAC_ADDRESS], "00-20-4A-84-FE-4C");
    EXPECT_EQ(view.logShownCount, 0);
    EXPECT_TRUE(core.LogText().empty());
    EXPECT_TRUE(RecordedNioCalls().empty()) << "start-up must not call the library";
}

// With QM_NIO_INTERFACE the log's first line names the interface that every
// Qm_Open of the handlers will use; the presses add their lines after it.
TEST_F(CoreTest, ChosenInterfaceIsTheFirstLogLine) {
#if defined(_WIN32)
    _putenv_s("QM_NIO_INTERFACE", "eth1");
#else
    setenv("QM_NIO_INTERFACE", "eth1", 1);
#endif
    core.OnInitDialog();
#if defined(_WIN32)
    // An empty value removes the variable on Windows, so both branches leave it unset for later
    // tests in this process, such as one expecting an empty log after start-up.
    _putenv_s("QM_NIO_INTERFACE", "");
#else
    unsetenv("QM_NIO_INTERFACE");
#endif
    EXPECT_EQ(core.LogText(),
              "ネットワークインターフェース[eth1]を使用します (QM_NIO_INTERFACE)\r\n");
    EXPECT_TRUE(RecordedNioCalls().empty()) << "start-up must not call the library";
    core.OnReadIp();
    // One line for the interface, then one each for Qm_Open and Qm_Get_IPAddress.
    EXPECT_EQ(LogLinesOf(core.LogText()).size(), 3u);
}

// Runs one body over every row of HandlerCases: a row carries the script, the typed input and the
// expected calls, log lines and field content. Each row gets a fresh view and core, so its log
// starts empty.
class CoreHandlers : public testing::TestWithParam<HandlerCase> {
  protected:
    void SetUp() override { ResetScriptedNio(); }
};

TEST_P(CoreHandlers, CallInOrderAndLogEachOutcome) {
    const HandlerCase& c = GetParam();
    ScriptedNio() = c.script;
    FakeView view;
    AddrToolCore core(view);
    view.fields[IDC_MAC_ADDRESS] = c.macTyped;
    view.fields[IDC_NEW_IP] = c.newIpTyped;
    // The marker lets fieldAfter tell a field left alone from one that was written. The watched
    // field must not be one of the two inputs, or this would overwrite the text just typed.
    view.fields[c.field] = kUnchanged;

    Press(core, c.button);

    EXPECT_EQ(RecordedNioCalls(), c.calls) << "calls made: " << Describe(RecordedNioCalls());
    EXPECT_EQ(LogLinesOf(core.LogText()), c.logLines);
    EXPECT_EQ(view.fields[c.field], c.fieldAfter);
    EXPECT_EQ(view.fields[IDC_MAC_ADDRESS], c.macTyped) << "the MAC field is only read";
    EXPECT_EQ(view.fields[IDC_NEW_IP], c.newIpTyped) << "the new-IP field is only read";
    EXPECT_EQ(view.shownLog, core.LogText()) << "the pane must show the whole log";
    EXPECT_EQ(view.logShownCount, static_cast<int>(c.logLines.size()))
        << "the pane is refreshed once per line";
    EXPECT_EQ(view.waitDepth, 0) << "the busy cursor stayed";
    EXPECT_FALSE(view.waitEndedUnbalanced);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CoreHandlers, testing::ValuesIn(HandlerCases()),
                         [](const testing::TestParamInfo<HandlerCase>& info) {
                             // GoogleTest needs these names to be unique and made of ASCII
                             // letters, digits and underscores.
                             return HandlerCaseName(info.param);
                         });

// A read or a write may wait up to the library's reply timeout in each call;
// the busy cursor shows through all of them, and each line logged before a
// later call is already in the pane when that call starts.
TEST_F(CoreTest, BusyCursorThroughEveryCallOfReadAndWrite) {
    std::vector<std::string> seen;
    // Runs while a library call is in progress, so it records the cursor and the pane as they are
    // at that moment, not after the handler returns. "lines:1" at Qm_Get_IPAddress shows that the
    // line for Qm_Open was already in the pane; the write starts at 2 because the log carries on
    // from the read.
    ScriptedNio().duringCall = [&](const NioCall& call) {
        seen.push_back(call.function + (view.waitDepth > 0 ? " busy" : " idle") +
                       " lines:" + std::to_string(LogLinesOf(view.shownLog).size()));
    };
    core.OnReadIp();
    core.OnWriteIp();
    const std::vector<std::string> expected = {
        "Qm_Open busy lines:0", "Qm_Get_IPAddress busy lines:1", "Qm_Open busy lines:2",
        "Qm_Set_IPAddress busy lines:3"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(view.waitDepth, 0);
    // Two waits for four calls: each handler holds one wait across both of its calls.
    EXPECT_EQ(view.waitsBegun, 2);
}

TEST_F(CoreTest, EveryPressAddsItsLinesAndWriteLeavesCurrentAddressAlone) {
    view.fields[IDC_MAC_ADDRESS] = "02-11-22-33-44-01";
    view.fields[IDC_NEW_IP] = "10.77.0.42";
    core.OnReadIp();
    ScriptedNio().getText = "10.77.0.42";
    core.OnWriteIp();
    EXPECT_EQ(view.fields[IDC_CURRENT_IP], "10.77.0.11");
    core.OnReadIp();
    core.OnReadDllVersion();

    const std::vector<std::string> expected = {"Qm_Open成功",
                                               "Qm_Get_IPAddress成功[10.77.0.11]",
                                               "Qm_Open成功",
                                               "新しいIPアドレスをセットしました",
                                               "Qm_Open成功",
                                               "Qm_Get_IPAddress成功[10.77.0.42]",
                                               "Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"};
    EXPECT_EQ(LogLinesOf(core.LogText()), expected);
    EXPECT_EQ(view.fields[IDC_CURRENT_IP], "10.77.0.42");
    // Two reads and one write make two calls each, and the version press makes one: 3 * 2 + 1 = 7.
    EXPECT_EQ(RecordedNioCalls().size(), 7u);
}

TEST_F(CoreTest, LogKeepsEveryLineWithCrLfAndShowsTheWholeLogEachTime) {
    core.AppendLog("first");
    EXPECT_EQ(view.shownLog, "first\r\n");
    // Percent sequences would be altered if the text were used as a printf format, and the
    // Japanese characters check that multi-byte text passes through unchanged.
    core.AppendLog("二行目 100% %s %d");
    EXPECT_EQ(core.LogText(), "first\r\n二行目 100% %s %d\r\n") << "a line is not a format";
    EXPECT_EQ(view.shownLog, core.LogText());
    for (int line = 0; line < 2000; ++line) core.AppendLog("line " + std::to_string(line));
    const std::vector<std::string> lines = LogLinesOf(core.LogText());
    // The two lines above plus 2000 from the loop. ASSERT stops the test here, because front() and
    // back() on an empty vector would be undefined.
    ASSERT_EQ(lines.size(), 2002u) << "the log is never trimmed";
    EXPECT_EQ(lines.front(), "first");
    EXPECT_EQ(lines.back(), "line 1999");
    EXPECT_EQ(view.shownLog, core.LogText());
}

}  // namespace
