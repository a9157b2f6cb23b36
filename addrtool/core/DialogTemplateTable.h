/*
 * The main dialog IDD_ADDRTOOL_DIALOG as numbers and texts, kept once for
 * every front end: the Windows resource script expands it into its dialog
 * template, the Qt front end into the widgets it builds. Plain preprocessor
 * definitions only, so that the resource compiler can read this file too.
 *
 * The texts are UTF-8; a resource script that includes this file declares
 * code page 65001 first.
 *
 * ADDRTOOL_DIALOG_CONTROLS(CONTROL) calls CONTROL once per control, in template
 * order (which is the tab order), as
 *     CONTROL(id, kind, text, x, y, width, height, style)
 * with kind one of GROUPBOX, PUSHBUTTON, EDIT, MULTILINE_EDIT, LTEXT (a
 * left-aligned static text), and style the bits beyond "visible child" and
 * beyond what the kind itself implies, as an expression over the names
 * ATS_NONE, ATS_TABSTOP, ATS_BORDER, ATS_AUTOHSCROLL, ATS_VSCROLL, ATS_CENTER
 * (a group box caption in the middle) and ATS_GROUP. Each front end defines
 * those names in its own terms before it expands the list.
 */
#ifndef QM_ADDRTOOL_DIALOGTEMPLATETABLE_H
#define QM_ADDRTOOL_DIALOGTEMPLATETABLE_H

#include "resource.h"

#define ADDRTOOL_DIALOG_CAPTION "QMシリーズ：IPアドレス設定ユーティリティ"
/* Placement and size of the dialog, in dialog units. */
#define ADDRTOOL_DIALOG_X 0
#define ADDRTOOL_DIALOG_Y 0
#define ADDRTOOL_DIALOG_WIDTH 319
#define ADDRTOOL_DIALOG_HEIGHT 262
/* The face is written in full-width letters with an ordinary blank. */
#define ADDRTOOL_DIALOG_FONT_FACE "ＭＳ Ｐゴシック"
#define ADDRTOOL_DIALOG_FONT_POINTS 9
#define ADDRTOOL_DIALOG_FONT_WEIGHT 0
#define ADDRTOOL_DIALOG_FONT_ITALIC 0
#define ADDRTOOL_DIALOG_FONT_CHARSET 1

#define ADDRTOOL_EDIT_STYLE (ATS_BORDER | ATS_TABSTOP | ATS_AUTOHSCROLL)

#define ADDRTOOL_DIALOG_CONTROLS(CONTROL)                                                          \
    CONTROL(IDC_STATIC, GROUPBOX, "DLLバージョンの読み出し", 5, 5, 310, 50, ATS_CENTER)            \
    CONTROL(IDC_READ_DLL_VERSION, PUSHBUTTON, "DLLバージョンの読み出し", 10, 35, 145, 15,          \
            ATS_TABSTOP)                                                                           \
    CONTROL(IDC_DLL_VERSION, EDIT, "", 164, 37, 146, 12, ADDRTOOL_EDIT_STYLE)                      \
    CONTROL(IDC_STATIC, LTEXT, "DLL Version", 216, 28, 40, 8, ATS_GROUP)                           \
    CONTROL(IDC_STATIC, GROUPBOX, "QMデバイスのIPアドレスを確認する", 5, 60, 310, 65, ATS_CENTER)  \
    CONTROL(IDC_READ_IP, PUSHBUTTON, "IP読み出し", 10, 105, 145, 15, ATS_TABSTOP)                  \
    CONTROL(IDC_MAC_ADDRESS, EDIT, "", 165, 80, 145, 12, ADDRTOOL_EDIT_STYLE)                      \
    CONTROL(IDC_STATIC, LTEXT, "MAC アドレス", 215, 70, 40, 8, ATS_GROUP)                          \
    CONTROL(IDC_STATIC, LTEXT, "現在のIPアドレス", 210, 95, 55, 8, ATS_GROUP)                      \
    CONTROL(IDC_CURRENT_IP, EDIT, "", 165, 107, 145, 12, ADDRTOOL_EDIT_STYLE)                      \
    CONTROL(IDC_STATIC, GROUPBOX, "QMデバイスのIPアドレスを変更する", 5, 130, 310, 65, ATS_CENTER) \
    CONTROL(IDC_WRITE_IP, PUSHBUTTON, "IP書き込み", 165, 175, 145, 15, ATS_TABSTOP)                \
    CONTROL(IDC_NEW_IP, EDIT, "", 165, 150, 145, 12, ADDRTOOL_EDIT_STYLE)                          \
    CONTROL(IDC_STATIC, LTEXT, "新IPアドレス", 215, 140, 40, 8, ATS_GROUP)                         \
    CONTROL(IDC_STATIC, LTEXT, "新しいIPアドレスに修正してください", 15, 152, 135, 8, ATS_GROUP)   \
    CONTROL(IDC_STATIC, LTEXT, "新しいIPアドレスを書き込みします", 15, 178, 135, 8, ATS_GROUP)     \
    CONTROL(IDC_LOG, MULTILINE_EDIT, "", 5, 200, 310, 55, ADDRTOOL_EDIT_STYLE | ATS_VSCROLL)

#endif
