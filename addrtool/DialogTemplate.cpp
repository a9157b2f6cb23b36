/*
 * Holds the main dialog as constant data: one row per control, and a record that adds caption,
 * size, fonts and row count. The dialog's constructor gets the record through
 * AddrToolDialogTemplate and has BuildDialogFromTemplate make the widgets from it. Only then can
 * DoDataExchange and ConnectHandlers find the fields and buttons, which they look up by the rows'
 * name strings. A name changed here must change there too, or the lookup finds no widget.
 */
#include "DialogTemplate.h"

#include "resource.h"

namespace {

// Common to all edit fields; the log pane adds STYLE_VSCROLL.
constexpr unsigned kEditStyle = STYLE_BORDER | STYLE_TABSTOP | STYLE_AUTO_HSCROLL;

// Template order is the tab order.
const ControlTemplate kAddrToolControls[] = {
    {IDC_STATIC, "IDC_STATIC", ControlKind::GroupBox, "DLLバージョンの読み出し", {5, 5, 310, 50}, STYLE_CENTRED_CAPTION},
    {IDC_READ_DLL_VERSION, "IDC_READ_DLL_VERSION", ControlKind::PushButton, "DLLバージョンの読み出し", {10, 35, 145, 15}, STYLE_TABSTOP},
    {IDC_DLL_VERSION, "IDC_DLL_VERSION", ControlKind::Edit, "", {164, 37, 146, 12}, kEditStyle},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "DLL Version", {216, 28, 40, 8}, STYLE_GROUP},
    {IDC_STATIC, "IDC_STATIC", ControlKind::GroupBox, "QMデバイスのIPアドレスを確認する", {5, 60, 310, 65}, STYLE_CENTRED_CAPTION},
    {IDC_READ_IP, "IDC_READ_IP", ControlKind::PushButton, "IP読み出し", {10, 105, 145, 15}, STYLE_TABSTOP},
    {IDC_MAC_ADDRESS, "IDC_MAC_ADDRESS", ControlKind::Edit, "", {165, 80, 145, 12}, kEditStyle},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "MAC アドレス", {215, 70, 40, 8}, STYLE_GROUP},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "現在のIPアドレス", {210, 95, 55, 8}, STYLE_GROUP},
    {IDC_CURRENT_IP, "IDC_CURRENT_IP", ControlKind::Edit, "", {165, 107, 145, 12}, kEditStyle},
    {IDC_STATIC, "IDC_STATIC", ControlKind::GroupBox, "QMデバイスのIPアドレスを変更する", {5, 130, 310, 65}, STYLE_CENTRED_CAPTION},
    {IDC_WRITE_IP, "IDC_WRITE_IP", ControlKind::PushButton, "IP書き込み", {165, 175, 145, 15}, STYLE_TABSTOP},
    {IDC_NEW_IP, "IDC_NEW_IP", ControlKind::Edit, "", {165, 150, 145, 12}, kEditStyle},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "新IPアドレス", {215, 140, 40, 8}, STYLE_GROUP},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "新しいIPアドレスに修正してください", {15, 152, 135, 8}, STYLE_GROUP},
    {IDC_STATIC, "IDC_STATIC", ControlKind::StaticText, "新しいIPアドレスを書き込みします", {15, 178, 135, 8}, STYLE_GROUP},
    {IDC_LOG, "IDC_LOG", ControlKind::MultiLineEdit, "", {5, 200, 310, 55}, kEditStyle | STYLE_VSCROLL},
};

// The lowest control, the log pane, ends at 200 + 55 = 255, inside the height of 262. The row
// count comes from the array's size, so an added row is counted without further change.
const DialogTemplate kAddrToolDialog = {
    IDD_ADDRTOOL_DIALOG,
    "QMシリーズ：IPアドレス設定ユーティリティ",
    {0, 0, 319, 262},
    // The face is written in full-width letters with an ordinary blank. Where
    // it is not installed, IPAPGothic has the same character widths.
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    9,
    kAddrToolControls,
    sizeof kAddrToolControls / sizeof kAddrToolControls[0],
};

} // namespace

// The record has static storage, so the reference stays valid while the program runs.
const DialogTemplate &AddrToolDialogTemplate()
{
    return kAddrToolDialog;
}
