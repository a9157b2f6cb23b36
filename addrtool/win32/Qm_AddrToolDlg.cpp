#include "Qm_AddrToolDlg.h"

#include "WideText.h"
#include "resource.h"

namespace {

bool IsSwallowedKey(WPARAM key) { return key == VK_RETURN || key == VK_ESCAPE; }

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

}  // namespace

AddrToolDialog::AddrToolDialog(HINSTANCE instance)
    : m_instance(instance),
      // Never freed: an icon loaded from resources lives as long as the program.
      m_hIcon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_core(*this) {}

// The dialog runs its own message loop, like a modal one, so that every
// message passes PreTranslateMessage before the dialog manager sees it.
// Having no owner, it disables no other window.
int AddrToolDialog::DoModal() {
    if (!CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_ADDRTOOL_DIALOG), nullptr, DialogProc,
                            reinterpret_cast<LPARAM>(this)))
        return -1;
    MSG message;
    while (m_hWnd && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(message) || IsDialogMessageW(m_hWnd, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

INT_PTR CALLBACK AddrToolDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<AddrToolDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    }
    auto* dialog = reinterpret_cast<AddrToolDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog ? dialog->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR AddrToolDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG: return OnInitDialog();
        case WM_PAINT: return OnPaint();
        case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
        case WM_CLOSE:
            // The close box and the window menu's Close (Alt+F4): the only ways out.
            DestroyWindow(m_hWnd);
            return TRUE;
        case WM_NCDESTROY:
            SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
            m_hWnd = nullptr;
            // Ends the message loop also when the close came as a sent message.
            PostQuitMessage(0);
            return FALSE;
    }
    return FALSE;
}

void AddrToolDialog::DoDataExchange() {
    m_editLog = GetDlgItem(m_hWnd, IDC_LOG);
    m_editNewIp = GetDlgItem(m_hWnd, IDC_NEW_IP);
    m_editCurrentIp = GetDlgItem(m_hWnd, IDC_CURRENT_IP);
    m_editMac = GetDlgItem(m_hWnd, IDC_MAC_ADDRESS);
    m_editDllVersion = GetDlgItem(m_hWnd, IDC_DLL_VERSION);
}

BOOL AddrToolDialog::OnInitDialog() {
    DoDataExchange();
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    m_core.OnInitDialog();
    // The dialog manager puts the focus on the first tab stop, the version button.
    return TRUE;
}

// Return and Escape meant for the dialog or any of its controls go no
// further: they neither press a button nor end the dialog.
bool AddrToolDialog::PreTranslateMessage(const MSG& message) const {
    if (message.message != WM_KEYDOWN || !IsSwallowedKey(message.wParam)) return false;
    return message.hwnd == m_hWnd || IsChild(m_hWnd, message.hwnd);
}

// A minimised dialog draws its icon in the middle of its client area;
// otherwise the dialog manager paints.
bool AddrToolDialog::OnPaint() {
    if (!IsIconic(m_hWnd)) return false;
    PAINTSTRUCT paint;
    HDC context = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(context, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

HICON AddrToolDialog::OnQueryDragIcon() const { return m_hIcon; }

void AddrToolDialog::OnCommand(WORD controlId, WORD notification) {
    if (notification != BN_CLICKED) return;
    switch (controlId) {
        case IDC_READ_DLL_VERSION: m_core.OnReadDllVersion(); break;
        case IDC_READ_IP: m_core.OnReadIp(); break;
        case IDC_WRITE_IP: m_core.OnWriteIp(); break;
    }
}

HWND AddrToolDialog::EditFor(int controlId) const {
    switch (controlId) {
        case IDC_DLL_VERSION: return m_editDllVersion;
        case IDC_MAC_ADDRESS: return m_editMac;
        case IDC_CURRENT_IP: return m_editCurrentIp;
        case IDC_NEW_IP: return m_editNewIp;
    }
    return nullptr;
}

// Typed texts go to the library as UTF-8 bytes: for the ASCII texts that the
// library accepts they are the same bytes as in any code page.
std::string AddrToolDialog::FieldText(int controlId) const {
    return Utf8FromWide(WindowText(EditFor(controlId)));
}

void AddrToolDialog::SetFieldText(int controlId, const std::string& text) {
    SetWindowTextW(EditFor(controlId), WideFromUtf8(text).c_str());
}

void AddrToolDialog::ShowLog(const std::string& log) {
    const std::wstring text = WideFromUtf8(log);
    SetWindowTextW(m_editLog, text.c_str());
    const auto end = static_cast<WPARAM>(text.size());
    SendMessageW(m_editLog, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(m_editLog, EM_SCROLLCARET, 0, 0);
}

// No message is handled while the library works, so nothing resets the
// cursor until EndWait puts the previous one back.
void AddrToolDialog::BeginWait() { m_cursorBeforeWait = SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

void AddrToolDialog::EndWait() { SetCursor(m_cursorBeforeWait); }
