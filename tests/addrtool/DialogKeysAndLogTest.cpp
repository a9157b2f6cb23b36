// Return and Escape never press a button, edit a field or end the dialog;
// the log pane always shows exactly the log, caret at its end and in view.
#include "DialogDriver.h"
#include "ScriptedNio.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* control;  // the control with the focus; nullptr for the dialog itself
    Qt::Key key;
};

// Used both in failure messages and in test names, so the results must stay plain letters.
std::string KeyName(Qt::Key key) {
    switch (key) {
        case Qt::Key_Return: return "Return";
        case Qt::Key_Enter: return "Enter";
        case Qt::Key_Escape: return "Escape";
        default: return "Key";
    }
}

// googletest finds this function through the namespace of KeyCase and prints a failing case with
// it instead of dumping its bytes; it has to stay in that namespace.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << KeyName(c.key) << " in " << (c.control ? c.control : "the dialog");
}

// Crosses eight targets with three keys, which gives 24 cases. Return and Enter are separate key
// codes in Qt, the main key and the keypad one. The cast on the null entry is needed because a
// bare nullptr would keep the list from having one element type.
std::vector<KeyCase> KeyCases() {
    std::vector<KeyCase> cases;
    for (const char* control :
         {"IDC_READ_DLL_VERSION", "IDC_READ_IP", "IDC_WRITE_IP", "IDC_DLL_VERSION",
          "IDC_MAC_ADDRESS", "IDC_NEW_IP", "IDC_LOG", static_cast<const char*>(nullptr)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            cases.push_back({control, key});
    return cases;
}

class ReturnAndEscape : public testing::TestWithParam<KeyCase> {};

TEST_P(ReturnAndEscape, DoNothingAndLeaveTheDialogOpen) {
    const KeyCase& c = GetParam();
    ResetScriptedNio();
    DialogDriver driver;
    // The log line and the typed address give the later comparisons something to lose: a key that
    // edited or cleared either would show.
    driver.dialog().AppendLog(QStringLiteral("before"));
    driver.type("IDC_NEW_IP", QStringLiteral("10.77.0.42"));
    QWidget* target = c.control ? driver.control(c.control) : &driver.dialog();
    // With no control named, the keys go straight to the dialog and the focus stays where type
    // left it, in the new-IP field.
    if (c.control) {
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), target);
    }
    const QString paneBefore = driver.logPane()->toPlainText();
    // Watched in addition to visibility, since a dialog can be hidden without finishing.
    QSignalSpy finished(&driver.dialog(), &QDialog::finished);

    QTest::keyClick(target, c.key);
    // Text editors also take Return with a modifier, Shift+Return for a line break, so the plain
    // key alone would not prove that the log pane stays unchanged.
    QTest::keyClick(target, c.key, Qt::ShiftModifier);
    QTest::keyClick(target, c.key, Qt::ControlModifier);

    EXPECT_TRUE(driver.dialog().isVisible()) << "the dialog was closed";
    EXPECT_EQ(finished.count(), 0) << "the dialog was ended";
    EXPECT_TRUE(RecordedNioCalls().empty()) << "a button was pressed";
    EXPECT_EQ(driver.logPane()->toPlainText(), paneBefore);
    EXPECT_EQ(driver.edit("IDC_NEW_IP")->text(), QStringLiteral("10.77.0.42"));
    EXPECT_EQ(driver.edit("IDC_MAC_ADDRESS")->text(), QStringLiteral("00-20-4A-84-FE-4C"));
    if (c.control) {
        EXPECT_EQ(QApplication::focusWidget(), target) << "the focus moved";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfControl, ReturnAndEscape, testing::ValuesIn(KeyCases()),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             // Gives names such as IDC_LOG_Escape and dialog_Return.
                             return std::string(info.param.control ? info.param.control
                                                                   : "dialog") +
                                    "_" + KeyName(info.param.key);
                         });

TEST(DialogClosing, CloseBoxEndsTheDialog) {
    ResetScriptedNio();
    DialogDriver driver;
    // What the close box and the window menu's Close send to the window.
    EXPECT_TRUE(driver.dialog().close());
    EXPECT_FALSE(driver.dialog().isVisible());
}

// The counterpart of the Return and Escape cases: whatever holds those keys back must let Space
// through to a button.
TEST(DialogKeys, SpaceStillPressesTheFocusedButton) {
    ResetScriptedNio();
    DialogDriver driver;
    QTest::keyClick(driver.control("IDC_READ_DLL_VERSION"), Qt::Key_Space);
    // The version button makes a single library call, so one record means one press. The assertion
    // also guards the index below.
    ASSERT_EQ(RecordedNioCalls().size(), 1u);
    EXPECT_EQ(RecordedNioCalls()[0].function, "Qm_Get_Dll_Version");
}

class LogPane : public testing::Test {
  protected:
    // The driver is a member and so is built before SetUp runs; the reset happens with the dialog
    // already on the screen.
    void SetUp() override { ResetScriptedNio(); }
    DialogDriver driver;
};

TEST_F(LogPane, LinesEndInCrLfAndThePaneShowsOneLineEach) {
    driver.dialog().AppendLog(QStringLiteral("first"));
    driver.dialog().AppendLog(QStringLiteral("二行目 100%"));
    // The log itself keeps CR LF, while the pane's plain text separates its blocks with a bare LF.
    // The percent sign has to come through as an ordinary character.
    EXPECT_EQ(driver.dialog().LogText(), QStringLiteral("first\r\n二行目 100%\r\n"));
    EXPECT_EQ(driver.logPane()->toPlainText(), QStringLiteral("first\n二行目 100%\n"));
    EXPECT_EQ(driver.logPane()->blockCount(), 3)
        << "two lines and the empty one after the last break";
}

// The pane accepts typing, but what is typed never enters the log. The next logged line must
// therefore rebuild the pane from the log rather than add to what the pane holds.
TEST_F(LogPane, TextTypedByHandDisappearsAtTheNextLine) {
    driver.dialog().AppendLog(QStringLiteral("kept"));
    QPlainTextEdit* pane = driver.logPane();
    pane->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(pane, QStringLiteral("typed by hand"));
    // Without this check the test would also pass if the keys had never reached the pane.
    ASSERT_TRUE(pane->toPlainText().contains(QStringLiteral("typed by hand")));

    driver.click("IDC_READ_DLL_VERSION");

    EXPECT_EQ(pane->toPlainText(),
              QStringLiteral("kept\nQm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]\n"));
}

TEST_F(LogPane, CaretAtTheEndAndScrolledIntoViewAfterEveryLine) {
    QPlainTextEdit* pane = driver.logPane();
    QScrollBar* scroll = pane->verticalScrollBar();
    for (int line = 1; line <= 40; ++line) {
        // Moving the caret and the view away first shows that each line brings them back.
        pane->moveCursor(QTextCursor::Start);
        scroll->setValue(0);
        driver.click("IDC_READ_DLL_VERSION");
        SCOPED_TRACE(line);
        EXPECT_TRUE(pane->textCursor().atEnd());
        EXPECT_FALSE(pane->textCursor().hasSelection());
        EXPECT_TRUE(pane->viewport()->rect().contains(pane->cursorRect())) << "caret out of view";
    }
    // Confirms that the content is taller than the pane; if it all fitted, the caret would be in
    // view without any scrolling and the checks above would show nothing.
    EXPECT_GT(scroll->value(), 0) << "40 lines should not fit the pane";
}

}  // namespace
