// A picture of the dialog for the documentation: its client area as the
// widgets paint it, under a plain caption strip that carries the window
// title and the close box (the offscreen platform draws no window frame).
#ifndef QM_TESTS_ADDRTOOL_DIALOGPICTURE_H
#define QM_TESTS_ADDRTOOL_DIALOGPICTURE_H

#include <QImage>

class QWidget;

QImage DialogPicture(QWidget& dialog);

#endif
