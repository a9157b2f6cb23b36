// The utility's main dialog on Qt Widgets: shows the device access library's
// version, reads a device's IP address from its MAC address and gives it a
// new one, writing every outcome as one line into the log pane. What the
// buttons do is the dialog core's; this class builds the widgets from the
// template and carries out what the core asks of them.
#ifndef QM_ADDRTOOL_DLG_H
#define QM_ADDRTOOL_DLG_H

#include "AddrToolCore.h"
#include "AddrToolView.h"

#include <QDialog>
#include <QIcon>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

class AddrToolDialog : public QDialog, private AddrToolView {
    Q_OBJECT

  public:
    // A dialog without a parent window; its controls come from the
    // IDD_ADDRTOOL_DIALOG template.
    AddrToolDialog();
    ~AddrToolDialog() override;

    // Adds one line to the log: the whole log, CR LF after each line,
    // replaces the pane's text and the caret goes to its end, in view.
    void AppendLog(QString line);

    // The whole log text, CR LF line ends included.
    QString LogText() const;

  protected:
    // Sees every event for the dialog and its controls first; see
    // PreTranslateMessage.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // AddrToolView
    std::string FieldText(int controlId) const override;
    void SetFieldText(int controlId, const std::string& text) override;
    void ShowLog(const std::string& log) override;
    void BeginWait() override;
    void EndWait() override;

    void DoDataExchange();
    void OnInitDialog();
    bool PreTranslateMessage(QObject* watched, QEvent* event) const;
    void ConnectHandlers();
    QLineEdit* EditFor(int controlId) const;

    QPlainTextEdit* m_editLog = nullptr;
    QLineEdit* m_editNewIp = nullptr;
    QLineEdit* m_editCurrentIp = nullptr;
    QLineEdit* m_editMac = nullptr;
    QLineEdit* m_editDllVersion = nullptr;
    QIcon m_hIcon;
    AddrToolCore m_core;
};

#endif
