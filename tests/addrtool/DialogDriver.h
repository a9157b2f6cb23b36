// Finding and working the controls of a live AddrToolDialog the way a user
// does: real clicks and key presses on the real widgets.
#ifndef QM_TESTS_ADDRTOOL_DIALOGDRIVER_H
#define QM_TESTS_ADDRTOOL_DIALOGDRIVER_H

#include "Qm_AddrToolDlg.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <memory>

class DialogDriver {
  public:
    // Builds the dialog, shows it and waits until it is the active window.
    DialogDriver();
    ~DialogDriver();

    AddrToolDialog& dialog() { return *m_dialog; }
    QWidget* control(const char* name) const;
    QPushButton* button(const char* name) const;
    QLineEdit* edit(const char* name) const;
    QPlainTextEdit* logPane() const;

    void click(const char* buttonName);
    void type(const char* editName, const QString& text);  // replaces the field's text by typing
    // The log's lines without their CR LF; fails the test on a line without one.
    QStringList logLines() const;

  private:
    std::unique_ptr<AddrToolDialog> m_dialog;
};

#endif
