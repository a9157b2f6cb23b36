#include "DialogTemplate.h"

#include "DialogTemplateTable.h"

namespace {

// The shared table in this toolkit's terms.
#define ATS_NONE STYLE_NONE
#define ATS_TABSTOP STYLE_TABSTOP
#define ATS_BORDER STYLE_BORDER
#define ATS_AUTOHSCROLL STYLE_AUTO_HSCROLL
#define ATS_VSCROLL STYLE_VSCROLL
#define ATS_CENTER STYLE_CENTRED_CAPTION
#define ATS_GROUP STYLE_GROUP

#define QT_KIND_GROUPBOX ControlKind::GroupBox
#define QT_KIND_PUSHBUTTON ControlKind::PushButton
#define QT_KIND_EDIT ControlKind::Edit
#define QT_KIND_MULTILINE_EDIT ControlKind::MultiLineEdit
#define QT_KIND_LTEXT ControlKind::StaticText

#define QT_CONTROL(id, kind, text, x, y, width, height, style) \
    {id, #id, QT_KIND_##kind, text, {x, y, width, height}, static_cast<unsigned>(style)},

// Template order is the tab order.
const ControlTemplate kAddrToolControls[] = {ADDRTOOL_DIALOG_CONTROLS(QT_CONTROL)};

const DialogTemplate kAddrToolDialog = {
    IDD_ADDRTOOL_DIALOG,
    ADDRTOOL_DIALOG_CAPTION,
    {ADDRTOOL_DIALOG_X, ADDRTOOL_DIALOG_Y, ADDRTOOL_DIALOG_WIDTH, ADDRTOOL_DIALOG_HEIGHT},
    // Where the template's face is not installed, IPAPGothic has the same
    // character widths.
    {ADDRTOOL_DIALOG_FONT_FACE, "IPAPGothic"},
    ADDRTOOL_DIALOG_FONT_POINTS,
    kAddrToolControls,
    sizeof kAddrToolControls / sizeof kAddrToolControls[0],
};

}  // namespace

const DialogTemplate& AddrToolDialogTemplate() { return kAddrToolDialog; }
