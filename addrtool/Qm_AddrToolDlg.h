// The utility's main dialog: shows the device access library's version,
// reads a device's IP address from its MAC address and gives it a new one,
// writing every outcome as one line into the log pane.
#ifndef QM_ADDRTOOL_DLG_H
#define QM_ADDRTOOL_DLG_H

#include <QDialog>
#include <QIcon>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

class AddrToolDialog : public QDialog {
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
    const QString &LogText() const { return m_strLog; }

protected:
    // Sees every event for the dialog and its controls first; see
    // PreTranslateMessage.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Button handlers, one per button.
    void OnReadDllVersion();
    void OnReadIp();
    void OnWriteIp();

    void DoDataExchange();
    void OnInitDialog();
    bool PreTranslateMessage(QObject *watched, QEvent *event) const;
    void ConnectHandlers();
    void LogOpenResult(int result);

    QPlainTextEdit *m_editLog = nullptr;
    QLineEdit *m_editNewIp = nullptr;
    QLineEdit *m_editCurrentIp = nullptr;
    QLineEdit *m_editMac = nullptr;
    QLineEdit *m_editDllVersion = nullptr;
    QIcon m_hIcon;
    QString m_strLog;
};

#endif
