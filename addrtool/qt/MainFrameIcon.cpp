#include "MainFrameIcon.h"

#include <QSize>

// The resources live in a static library; nothing else references their
// registration code, so it is run here explicitly (outside any namespace, as
// the macro needs).
static void RegisterAddrToolResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(Qm_AddrTool);
        return true;
    }();
    (void)registered;
}

QIcon LoadMainFrameIcon() {
    RegisterAddrToolResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/Qm_AddrTool/IDR_MAINFRAME_32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/Qm_AddrTool/IDR_MAINFRAME_16.png"), QSize(16, 16));
    return icon;
}
