// Turns a DialogTemplate into widgets on a dialog: font, caption, fixed
// client size and one child widget per control, placed in pixels.
#ifndef QM_ADDRTOOL_DIALOGBUILDER_H
#define QM_ADDRTOOL_DIALOGBUILDER_H

#include "DialogTemplate.h"

#include <QFont>

class QDialog;

// The dialog font: the template's face where it is installed, else the
// stand-in, at the template's point size, regular weight, upright.
QFont DialogFontOf(const DialogTemplate& dialogTemplate);

// Creates the controls as direct children of dialog, in template order, and
// chains the tab-stop controls in that order. Each widget's object name is
// the control's IDC_ identifier.
void BuildDialogFromTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate);

#endif
