// Identifiers of the address setup utility's resources and controls, shared
// by the Windows resource script, both front ends and the dialog core.
// The numbers are fixed: the Qt widgets carry the IDC_ names as object names
// and the tests of both front ends look controls up by them.
#ifndef QM_ADDRTOOL_RESOURCE_H
#define QM_ADDRTOOL_RESOURCE_H

#define IDD_ADDRTOOL_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_READ_DLL_VERSION 1000
#define IDC_DLL_VERSION 1001
#define IDC_READ_IP 1002
#define IDC_MAC_ADDRESS 1003
#define IDC_CURRENT_IP 1004
#define IDC_WRITE_IP 1005
#define IDC_NEW_IP 1006
#define IDC_LOG 1007

// Controls that no code addresses (group boxes and labels).
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// File and product version of the utility, as text and as the four numbers
// of a version resource.
#define ADDRTOOL_VERSION_TEXT "1.0.0.1"
#define ADDRTOOL_VERSION_NUMBERS 1, 0, 0, 1

#endif
