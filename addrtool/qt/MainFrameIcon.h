// The utility's icon, IDR_MAINFRAME: one picture in 32 x 32 and 16 x 16.
#ifndef QM_ADDRTOOL_MAINFRAMEICON_H
#define QM_ADDRTOOL_MAINFRAMEICON_H

#include <QIcon>

QIcon LoadMainFrameIcon();

#endif
