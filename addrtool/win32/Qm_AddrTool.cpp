#include "Qm_AddrTool.h"

#include "Qm_AddrToolDlg.h"

#include <windows.h>

namespace {

AddrToolApp theApp;

}  // namespace

bool AddrToolApp::InitInstance() {
    AddrToolDialog dialog(GetModuleHandleW(nullptr));
    // What the dialog returns does not matter: closing it, or failing to
    // create it, ends the program the same way.
    dialog.DoModal();
    return false;
}

// The command line is ignored: the utility has no options.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    theApp.InitInstance();
    return 0;
}
