// Dialog units to pixels. A dialog unit is a quarter of the dialog font's
// average character width across and an eighth of its height down, so a
// layout written in dialog units keeps its proportions with any font size.
#ifndef QM_ADDRTOOL_DIALOGUNITS_H
#define QM_ADDRTOOL_DIALOGUNITS_H

#include "DialogTemplate.h"

#include <QRect>
#include <QSize>

class QFont;

struct DialogBaseUnits {
    int horizontal;  // average width of the letters A-Z a-z, in pixels
    int vertical;    // height of the font, ascent plus descent, in pixels
};

// The base units of a font. letterRunWidth is the advance of the 52 letters
// A-Z a-z set in one run; the average is rounded to the nearest pixel.
DialogBaseUnits BaseUnitsFromMetrics(int letterRunWidth, int fontHeight);
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Each of x, y, width and height converted on its own, rounded to the
// nearest pixel (halves away from zero), as a dialog manager places controls.
QRect MapDialogRect(const DialogUnitRect& rect, DialogBaseUnits units);
QSize MapDialogSize(const DialogUnitRect& rect, DialogBaseUnits units);

#endif
