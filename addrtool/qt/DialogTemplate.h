// A dialog described the way a resource script describes it: caption, font,
// size and the controls in tab order, every position in dialog units. The
// numbers and texts come from the table the Windows resource script uses too
// (core/DialogTemplateTable.h).
#ifndef QM_ADDRTOOL_DIALOGTEMPLATE_H
#define QM_ADDRTOOL_DIALOGTEMPLATE_H

#include <cstddef>

enum class ControlKind { GroupBox, PushButton, Edit, MultiLineEdit, StaticText };

// Style bits beyond "visible child"; each one changes how the builder sets the
// widget up.
enum ControlStyle : unsigned {
    STYLE_NONE = 0,
    STYLE_TABSTOP = 1u << 0,          // reached with the Tab key
    STYLE_BORDER = 1u << 1,           // framed edit
    STYLE_AUTO_HSCROLL = 1u << 2,     // the text scrolls sideways, never wraps
    STYLE_VSCROLL = 1u << 3,          // a vertical scroll bar, always shown
    STYLE_CENTRED_CAPTION = 1u << 4,  // group box caption in the middle
    STYLE_GROUP = 1u << 5,            // first control of a group
};

struct DialogUnitRect {
    int x;
    int y;
    int width;
    int height;
};

struct ControlTemplate {
    int id;            // IDC_ number, or IDC_STATIC
    const char* name;  // object name of the widget: the IDC_ identifier
    ControlKind kind;
    const char* text;  // UTF-8, empty for none
    DialogUnitRect rect;
    unsigned style;  // ControlStyle bits
};

struct DialogTemplate {
    int id;
    const char* caption;       // UTF-8
    DialogUnitRect rect;       // the client area
    const char* fontFaces[2];  // the face asked for, then the stand-in with the same metrics
    int fontPointSize;
    const ControlTemplate* controls;
    std::size_t controlCount;
};

// IDD_ADDRTOOL_DIALOG, the utility's main dialog.
const DialogTemplate& AddrToolDialogTemplate();

#endif
