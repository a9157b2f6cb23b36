#include "Qm_AddrToolDlg.h"

#include "DialogBuilder.h"
#include "DialogTemplate.h"
#include "MainFrameIcon.h"
#include "resource.h"

#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace {

bool IsSwallowedKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The control built from the template under the given IDC_ name.
template <typename Widget>
Widget* BindControl(QDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT_X(widget, "BindControl", "the template lacks a control");
    return widget;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

AddrToolDialog::AddrToolDialog() : QDialog(nullptr), m_hIcon(LoadMainFrameIcon()), m_core(*this) {
    // A fixed frame with a caption, the window menu and the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    BuildDialogFromTemplate(*this, AddrToolDialogTemplate());
    DoDataExchange();
    ConnectHandlers();
    OnInitDialog();
    // Return and Escape are taken out before any control or the dialog sees
    // them, whichever control has the focus.
    qApp->installEventFilter(this);
}

AddrToolDialog::~AddrToolDialog() = default;

void AddrToolDialog::DoDataExchange() {
    m_editLog = BindControl<QPlainTextEdit>(*this, "IDC_LOG");
    m_editNewIp = BindControl<QLineEdit>(*this, "IDC_NEW_IP");
    m_editCurrentIp = BindControl<QLineEdit>(*this, "IDC_CURRENT_IP");
    m_editMac = BindControl<QLineEdit>(*this, "IDC_MAC_ADDRESS");
    m_editDllVersion = BindControl<QLineEdit>(*this, "IDC_DLL_VERSION");
}

void AddrToolDialog::ConnectHandlers() {
    const struct {
        const char* name;
        void (AddrToolCore::*handler)();
    } buttons[] = {
        {"IDC_READ_DLL_VERSION", &AddrToolCore::OnReadDllVersion},
        {"IDC_READ_IP", &AddrToolCore::OnReadIp},
        {"IDC_WRITE_IP", &AddrToolCore::OnWriteIp},
    };
    for (const auto& button : buttons) {
        const auto handler = button.handler;
        connect(BindControl<QPushButton>(*this, button.name), &QPushButton::clicked, this,
                [this, handler] { (m_core.*handler)(); });
    }
}

void AddrToolDialog::OnInitDialog() {
    // One icon object holds both sizes: the large one for task switching,
    // the small one for the caption.
    setWindowIcon(m_hIcon);
    m_core.OnInitDialog();
    // The first tab stop starts with the focus.
    BindControl<QPushButton>(*this, "IDC_READ_DLL_VERSION")->setFocus(Qt::OtherFocusReason);
}

bool AddrToolDialog::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(watched, event)) return true;
    return QDialog::eventFilter(watched, event);
}

bool AddrToolDialog::PreTranslateMessage(QObject* watched, QEvent* event) const {
    if (event->type() != QEvent::KeyPress) return false;
    if (!IsSwallowedKey(static_cast<QKeyEvent*>(event)->key())) return false;
    // Only keys meant for this dialog or one of its controls.
    const auto* target = qobject_cast<const QWidget*>(watched);
    return target && (target == this || isAncestorOf(target));
}

void AddrToolDialog::AppendLog(QString line) { m_core.AppendLog(line.toStdString()); }

QString AddrToolDialog::LogText() const { return FromUtf8(m_core.LogText()); }

QLineEdit* AddrToolDialog::EditFor(int controlId) const {
    switch (controlId) {
        case IDC_DLL_VERSION: return m_editDllVersion;
        case IDC_MAC_ADDRESS: return m_editMac;
        case IDC_CURRENT_IP: return m_editCurrentIp;
        case IDC_NEW_IP: return m_editNewIp;
    }
    Q_ASSERT_X(false, "EditFor", "no such edit field");
    return nullptr;
}

// Typed texts go to the library as UTF-8 bytes: for the ASCII texts that the
// library accepts they are the same bytes in any code page.
std::string AddrToolDialog::FieldText(int controlId) const {
    return EditFor(controlId)->text().toStdString();
}

void AddrToolDialog::SetFieldText(int controlId, const std::string& text) {
    EditFor(controlId)->setText(FromUtf8(text));
}

void AddrToolDialog::ShowLog(const std::string& log) {
    // The pane takes each CR LF as one line break.
    m_editLog->setPlainText(FromUtf8(log));
    QTextCursor caret = m_editLog->textCursor();
    caret.movePosition(QTextCursor::End);
    m_editLog->setTextCursor(caret);
    m_editLog->ensureCursorVisible();
}

// The override cursor stays until restored, however long the call blocks the
// event loop; the window system shows it over all of the program's windows.
void AddrToolDialog::BeginWait() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void AddrToolDialog::EndWait() { QApplication::restoreOverrideCursor(); }
