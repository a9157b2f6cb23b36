/*
 * Works a live dialog from a test: the constructor shows it and waits for it to become active,
 * then clicks and key presses go to child widgets found by object name. A missing control is
 * recorded as a non-fatal failure and comes back as null, so click and type stop on null before
 * they touch the widget.
 */
#include "DialogDriver.h"

#include <QTest>

#include <gtest/gtest.h>

DialogDriver::DialogDriver() : m_dialog(std::make_unique<AddrToolDialog>()) {
    m_dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_dialog.get(), 2000))
        << "the dialog never became active";
}

DialogDriver::~DialogDriver() = default;

QWidget* DialogDriver::control(const char* name) const {
    auto* widget =
        m_dialog->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    EXPECT_NE(widget, nullptr) << "no control " << name;
    return widget;
}

QPushButton* DialogDriver::button(const char* name) const {
    // A control of another class also gives null, but without a failure recorded here.
    return qobject_cast<QPushButton*>(control(name));
}

QLineEdit* DialogDriver::edit(const char* name) const {
    return qobject_cast<QLineEdit*>(control(name));
}

QPlainTextEdit* DialogDriver::logPane() const {
    return qobject_cast<QPlainTextEdit*>(control("IDC_LOG"));
}

void DialogDriver::click(const char* buttonName) {
    QPushButton* target = button(buttonName);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
}

void DialogDriver::type(const char* editName, const QString& text) {
    QLineEdit* field = edit(editName);
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    // With everything selected, the one Delete empties the field; an empty text then leaves it
    // empty.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

QStringList DialogDriver::logLines() const {
    const QString& log = m_dialog->LogText();
    EXPECT_TRUE(log.isEmpty() || log.endsWith(QStringLiteral("\r\n")))
        << "the last line lacks CR LF";
    // An empty log splits into one empty string, so removeLast has an element to take and the
    // result is an empty list.
    QStringList lines = log.split(QStringLiteral("\r\n"));
    lines.removeLast();  // what follows the last CR LF, always empty
    return lines;
}
