#include "Qm_AddrToolDlg.h"

#include "DialogBuilder.h"
#include "DialogTemplate.h"
#include "MainFrameIcon.h"

#include "Qm_Nio.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <cstddef>
#include <cstring>

namespace {

// Every text the library fills goes into a buffer of this size, passed with it.
constexpr int kLibraryTextSize = 50;

// The library's texts are single-byte; a buffer without its NUL is read up
// to its end and no further.
QString TextFromLibrary(const char (&buffer)[kLibraryTextSize])
{
    const void *nul = std::memchr(buffer, '\0', sizeof buffer);
    const auto length = nul ? static_cast<const char *>(nul) - buffer : static_cast<std::ptrdiff_t>(sizeof buffer);
    return QString::fromUtf8(buffer, length);
}

bool IsSwallowedKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The control built from the template under the given IDC_ name.
template <typename Widget>
Widget *BindControl(QDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT_X(widget, "BindControl", "the template lacks a control");
    return widget;
}

} // namespace

AddrToolDialog::AddrToolDialog()
    : QDialog(nullptr), m_hIcon(LoadMainFrameIcon())
{
    // A fixed frame with a caption, the window menu and the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BuildDialogFromTemplate(*this, AddrToolDialogTemplate());
    DoDataExchange();
    ConnectHandlers();
    OnInitDialog();
    // Return and Escape are taken out before any control or the dialog sees
    // them, whichever control has the focus.
    qApp->installEventFilter(this);
}

AddrToolDialog::~AddrToolDialog() = default;

void AddrToolDialog::DoDataExchange()
{
    m_editLog = BindControl<QPlainTextEdit>(*this, "IDC_LOG");
    m_editNewIp = BindControl<QLineEdit>(*this, "IDC_NEW_IP");
    m_editCurrentIp = BindControl<QLineEdit>(*this, "IDC_CURRENT_IP");
    m_editMac = BindControl<QLineEdit>(*this, "IDC_MAC_ADDRESS");
    m_editDllVersion = BindControl<QLineEdit>(*this, "IDC_DLL_VERSION");
}

void AddrToolDialog::ConnectHandlers()
{
    const struct {
        const char *name;
        void (AddrToolDialog::*handler)();
    } buttons[] = {
        {"IDC_READ_DLL_VERSION", &AddrToolDialog::OnReadDllVersion},
        {"IDC_READ_IP", &AddrToolDialog::OnReadIp},
        {"IDC_WRITE_IP", &AddrToolDialog::OnWriteIp},
    };
    for (const auto &button : buttons)
        connect(BindControl<QPushButton>(*this, button.name), &QPushButton::clicked, this, button.handler);
}

void AddrToolDialog::OnInitDialog()
{
    // One icon object holds both sizes: the large one for task switching,
    // the small one for the caption.
    setWindowIcon(m_hIcon);
    m_editDllVersion->setText(QStringLiteral("……不明……"));
    m_editMac->setText(QStringLiteral("00-20-4A-84-FE-4C"));
    // The first tab stop starts with the focus.
    BindControl<QPushButton>(*this, "IDC_READ_DLL_VERSION")->setFocus(Qt::OtherFocusReason);
}

bool AddrToolDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (PreTranslateMessage(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool AddrToolDialog::PreTranslateMessage(QObject *watched, QEvent *event) const
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (!IsSwallowedKey(static_cast<QKeyEvent *>(event)->key()))
        return false;
    // Only keys meant for this dialog or one of its controls.
    const auto *target = qobject_cast<const QWidget *>(watched);
    return target && (target == this || isAncestorOf(target));
}

void AddrToolDialog::AppendLog(QString line)
{
    m_strLog += line + QStringLiteral("\r\n");
    // The pane takes each CR LF as one line break.
    m_editLog->setPlainText(m_strLog);
    QTextCursor caret = m_editLog->textCursor();
    caret.movePosition(QTextCursor::End);
    m_editLog->setTextCursor(caret);
    m_editLog->ensureCursorVisible();
}

void AddrToolDialog::LogOpenResult(int result)
{
    if (result == RC_OK)
        AppendLog(QStringLiteral("Qm_Open成功"));
    else
        AppendLog(QString::asprintf("Qm_Openに失敗しました:エラーコード[%d]", result));
}

void AddrToolDialog::OnReadDllVersion()
{
    char version[kLibraryTextSize] = {};
    const int result = Qm_Get_Dll_Version(version, kLibraryTextSize);
    if (result == RC_OK) {
        const QString text = TextFromLibrary(version);
        m_editDllVersion->setText(text);
        AppendLog(QString::asprintf("Qm_Get_Dll_Version成功:[%s]", qUtf8Printable(text)));
    } else {
        m_editDllVersion->setText(QString());
        AppendLog(QString::asprintf("Qm_Get_Dll_Version失敗:エラーコード[%d]", result));
    }
}

void AddrToolDialog::OnReadIp()
{
    LogOpenResult(Qm_Open());
    // The MAC text goes to the library as typed; the library checks it.
    const QByteArray mac = m_editMac->text().toUtf8();
    char address[kLibraryTextSize] = {};
    const int result = Qm_Get_IPAddress(mac.constData(), address, kLibraryTextSize);
    if (result == RC_OK) {
        const QString text = TextFromLibrary(address);
        m_editCurrentIp->setText(text);
        AppendLog(QString::asprintf("Qm_Get_IPAddress成功[%s]", qUtf8Printable(text)));
    } else {
        AppendLog(QString::asprintf("Qm_Get_IPAddressに失敗しました:エラーコード[%d]", result));
    }
}

void AddrToolDialog::OnWriteIp()
{
    LogOpenResult(Qm_Open());
    const QByteArray newIp = m_editNewIp->text().toUtf8();
    const QByteArray mac = m_editMac->text().toUtf8();
    // The last argument, the module's setup value, is always 0 here.
    const int result = Qm_Set_IPAddress(mac.constData(), newIp.constData(), 0);
    if (result == RC_OK)
        AppendLog(QStringLiteral("新しいIPアドレスをセットしました"));
    else
        AppendLog(QString::asprintf("Qm_Set_IPAddressに失敗しました:エラーコード[%d]", result));
}
