#include "Qm_AddrTool.h"

#include "MainFrameIcon.h"
#include "Qm_AddrToolDlg.h"
#include "resource.h"

AddrToolApp::AddrToolApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Qm_AddrTool"));
    setApplicationVersion(QStringLiteral(ADDRTOOL_VERSION_TEXT));
    setWindowIcon(LoadMainFrameIcon());
}

bool AddrToolApp::InitInstance() {
    AddrToolDialog dialog;
    // What the dialog returns does not matter: closing it ends the program.
    dialog.exec();
    return false;
}

int main(int argc, char* argv[]) {
    AddrToolApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}
