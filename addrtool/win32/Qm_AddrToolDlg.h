// The utility's main dialog on the Win32 dialog manager, built from dialog
// template IDD_ADDRTOOL_DIALOG in the program's resources. What the buttons
// do is the dialog core's; this class runs the dialog and carries out what
// the core asks of its controls.
#ifndef QM_ADDRTOOL_WIN32_DLG_H
#define QM_ADDRTOOL_WIN32_DLG_H

#include "AddrToolCore.h"
#include "AddrToolView.h"

#include <windows.h>

#include <string>

class AddrToolDialog : private AddrToolView {
  public:
    // Loads the icon; the window is made by DoModal.
    explicit AddrToolDialog(HINSTANCE instance);

    AddrToolDialog(const AddrToolDialog&) = delete;
    AddrToolDialog& operator=(const AddrToolDialog&) = delete;

    // Creates the dialog without a parent window and runs it until it is
    // closed. -1 when it could not be created, else 0.
    int DoModal();

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void DoDataExchange();
    BOOL OnInitDialog();
    bool PreTranslateMessage(const MSG& message) const;
    bool OnPaint();
    HICON OnQueryDragIcon() const;
    void OnCommand(WORD controlId, WORD notification);
    HWND EditFor(int controlId) const;

    // AddrToolView
    std::string FieldText(int controlId) const override;
    void SetFieldText(int controlId, const std::string& text) override;
    void ShowLog(const std::string& log) override;
    void BeginWait() override;
    void EndWait() override;

    HINSTANCE m_instance;
    HWND m_hWnd = nullptr;
    HWND m_editLog = nullptr;
    HWND m_editNewIp = nullptr;
    HWND m_editCurrentIp = nullptr;
    HWND m_editMac = nullptr;
    HWND m_editDllVersion = nullptr;
    HICON m_hIcon;
    HCURSOR m_cursorBeforeWait = nullptr;
    AddrToolCore m_core;
};

#endif
