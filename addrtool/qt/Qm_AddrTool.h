// The address setup utility's application: one modal dialog, and the
// process ends when it is closed.
#ifndef QM_ADDRTOOL_H
#define QM_ADDRTOOL_H

#include <QApplication>

class AddrToolApp : public QApplication {
  public:
    // argc and argv carry only the toolkit's own options; the utility has
    // none of its own.
    AddrToolApp(int& argc, char** argv);

    // Runs the main dialog until it is closed. Always false: there is no
    // further event loop to run afterwards.
    bool InitInstance();
};

#endif
