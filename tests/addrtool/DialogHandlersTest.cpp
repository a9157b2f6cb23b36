// The three buttons of the Qt dialog against a scripted library: the same
// table of outcomes as the dialog core's, pressed with real clicks on the real
// widgets, so that a field wired to the wrong control or a lost line shows.
#include "DialogDriver.h"
#include "HandlerCases.h"
#include "ScriptedNio.h"
#include "resource.h"

#include <QApplication>
#include <QCursor>

#include <gtest/gtest.h>

namespace {

// Turns the control ids of the case table into the object names that DialogDriver searches by. An
// id outside the list yields a text that matches no control, so the lookup reports it as missing.
const char* ControlName(int id) {
    switch (id) {
        case IDC_READ_DLL_VERSION: return "IDC_READ_DLL_VERSION";
        case IDC_DLL_VERSION: return "IDC_DLL_VERSION";
        case IDC_READ_IP: return "IDC_READ_IP";
        case IDC_MAC_ADDRESS: return "IDC_MAC_ADDRESS";
        case IDC_CURRENT_IP: return "IDC_CURRENT_IP";
        case IDC_WRITE_IP: return "IDC_WRITE_IP";
        case IDC_NEW_IP: return "IDC_NEW_IP";
    }
    return "no such control";
}

QStringList ToQt(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list;
}

class ButtonHandlers : public testing::TestWithParam<HandlerCase> {};

TEST_P(ButtonHandlers, CallsInOrderAndLogsEachOutcome) {
    const HandlerCase& c = GetParam();
    // The library is reset and scripted before the dialog is built, because the recorded calls are
    // later compared as a whole with those of the case.
    ResetScriptedNio();
    ScriptedNio() = c.script;
    DialogDriver driver;
    driver.type("IDC_MAC_ADDRESS", QString::fromStdString(c.macTyped));
    driver.type("IDC_NEW_IP", QString::fromStdString(c.newIpTyped));
    // The case's field starts from a known text, so that a field left alone can be told from one
    // that was cleared. It is set directly, since only the two input fields stand for something
    // the user typed.
    driver.edit(ControlName(c.field))->setText(QString::fromStdString(kUnchanged));

    driver.click(ControlName(c.button));

    EXPECT_EQ(RecordedNioCalls(), c.calls) << "calls made: " << Describe(RecordedNioCalls());
    EXPECT_EQ(driver.logLines(), ToQt(c.logLines));
    EXPECT_EQ(driver.edit(ControlName(c.field))->text(), QString::fromStdString(c.fieldAfter));
    EXPECT_EQ(driver.edit("IDC_MAC_ADDRESS")->text(), QString::fromStdString(c.macTyped))
        << "the MAC field is only read";
    EXPECT_EQ(driver.edit("IDC_NEW_IP")->text(), QString::fromStdString(c.newIpTyped))
        << "the new-IP field is only read";
    // Qt keeps override cursors on a stack; null means that each one set during the press was also
    // taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ButtonHandlers, testing::ValuesIn(HandlerCases()),
                         [](const testing::TestParamInfo<HandlerCase>& info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // among the cases and made of letters, digits and underscores.
                             return HandlerCaseName(info.param);
                         });

TEST(ButtonHandlersInSequence, EveryPressAddsItsLinesAndWriteLeavesCurrentAddressAlone) {
    ResetScriptedNio();
    DialogDriver driver;
    driver.type("IDC_NEW_IP", QStringLiteral("10.77.0.42"));
    driver.click("IDC_READ_IP");
    ScriptedNio().getText = "10.77.0.42";
    driver.click("IDC_WRITE_IP");
    EXPECT_EQ(driver.edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.11"));
    driver.click("IDC_READ_IP");
    driver.click("IDC_READ_DLL_VERSION");

    const QStringList expected = {"Qm_Open成功",
                                  "Qm_Get_IPAddress成功[10.77.0.11]",
                                  "Qm_Open成功",
                                  "新しいIPアドレスをセットしました",
                                  "Qm_Open成功",
                                  "Qm_Get_IPAddress成功[10.77.0.42]",
                                  "Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"};
    EXPECT_EQ(driver.logLines(), expected);
    EXPECT_EQ(driver.edit("IDC_CURRENT_IP")->text(), QStringLiteral("10.77.0.42"));
    // Two calls for each of the two reads, two for the write and one for the version: 2 + 2 + 2 +
    // 1 = 7.
    EXPECT_EQ(RecordedNioCalls().size(), 7u);
}

TEST(ButtonHandlersBusyCursor, ShowsWhileReadAndWriteCallTheLibrary) {
    ResetScriptedNio();
    DialogDriver driver;
    std::vector<std::string> shapes;
    // The cursor has to be sampled from inside the library call, because it is already back to
    // normal when click returns. The lambda refers to the local list, so it must not run after
    // this test has ended.
    ScriptedNio().duringCall = [&](const NioCall& call) {
        const QCursor* cursor = QApplication::overrideCursor();
        const bool busy = cursor && cursor->shape() == Qt::WaitCursor;
        shapes.push_back(call.function + (busy ? " busy" : " normal"));
    };
    driver.click("IDC_READ_IP");
    // The new-IP field is still empty here; the write is expected to reach Qm_Set_IPAddress all
    // the same.
    driver.click("IDC_WRITE_IP");
    const std::vector<std::string> expected = {"Qm_Open busy", "Qm_Get_IPAddress busy",
                                               "Qm_Open busy", "Qm_Set_IPAddress busy"};
    EXPECT_EQ(shapes, expected);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed after the press";
}

}  // namespace
