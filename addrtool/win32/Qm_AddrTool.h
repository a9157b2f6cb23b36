// The address setup utility's application: one modal dialog, and the
// process ends when it is closed.
#ifndef QM_ADDRTOOL_WIN32_APP_H
#define QM_ADDRTOOL_WIN32_APP_H

class AddrToolApp {
  public:
    // Runs the main dialog until it is closed. Always false: there is no
    // further message loop to run afterwards.
    bool InitInstance();
};

#endif
