/*
 * Builds the expected outcomes of the version, read and write buttons as plain data; nothing here
 * presses a button or calls the library. Each row pairs the answers for the scripted library and
 * the typed texts with the calls, log lines and field text they must lead to. The helper and
 * constants above the table keep the rows short, and the functions after it turn a row or a list
 * of recorded calls into text for test names and failure messages. The table copies the string
 * constants, so it must not be built from another file's static initialiser, which may run before
 * they are constructed.
 */
#include "HandlerCases.h"

#include "resource.h"

#include "Qm_Nio.h"

#include <cctype>

namespace {

// The four results are all ints, so a swapped pair still compiles; their order is version, open,
// get, set.
NioScript Script(int dllVersionResult, int openResult, int getResult, int setResult,
                 std::string text = "10.77.0.11") {
    NioScript script;
    script.dllVersionResult = dllVersionResult;
    script.openResult = openResult;
    script.getResult = getResult;
    script.setResult = setResult;
    script.getText = text;
    return script;
}

// The rows spell this MAC out again in their expected calls, so a change here must be made there
// too.
const std::string kMac = "00-20-4A-84-FE-4C";
// As long as the 50-byte buffer the read passes: of the 51 bytes with the NUL, FillBuffer copies
// min(51, 50) = 50, leaving the text unterminated. The parentheses matter, since braces would give
// a string of two characters.
const std::string kFiftyDigits(50, '7');

}  // namespace

// Must differ from every address the rows script, or a field wrongly overwritten would look
// untouched.
const std::string kUnchanged = "unchanged";

// Rows are filled by position, so they follow the member order of HandlerCase. In the expected
// calls the size is 50 where a buffer is passed and 0 elsewhere.
std::vector<HandlerCase> HandlerCases() {
    return {
        {"version read",
         IDC_READ_DLL_VERSION,
         Script(0, 0, 0, 0),
         kMac,
         "",
         {{"Qm_Get_Dll_Version", "", "", 50, 0}},
         {"Qm_Get_Dll_Version成功:[Qm-Nio.dll Rev:0.97F]"},
         IDC_DLL_VERSION,
         "Qm-Nio.dll Rev:0.97F"},
        {"version refused empties the field",
         IDC_READ_DLL_VERSION,
         Script(-1005, 0, 0, 0),
         kMac,
         "",
         {{"Qm_Get_Dll_Version", "", "", 50, 0}},
         {"Qm_Get_Dll_Version失敗:エラーコード[-1005]"},
         IDC_DLL_VERSION,
         ""},
        {"address found",
         IDC_READ_IP,
         Script(0, 0, 0, 0),
         kMac,
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddress成功[10.77.0.11]"},
         IDC_CURRENT_IP,
         "10.77.0.11"},
        {"address not found keeps the field",
         IDC_READ_IP,
         Script(0, 0, -1008, 0, "10.9.9.9"),
         kMac,
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddressに失敗しました:エラーコード[-1008]"},
         IDC_CURRENT_IP,
         kUnchanged},
        {"failed open is logged and the read still made",
         IDC_READ_IP,
         Script(0, -15, -100, 0),
         "02:11:22:33:44:55",
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "02:11:22:33:44:55", "", 50, 0}},
         {"Qm_Openに失敗しました:エラーコード[-15]",
          "Qm_Get_IPAddressに失敗しました:エラーコード[-100]"},
         IDC_CURRENT_IP,
         kUnchanged},
        {"malformed MAC goes to the library as typed",
         IDC_READ_IP,
         Script(0, 0, -1005, 0),
         "00-20-4a-84-fe",
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4a-84-fe", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddressに失敗しました:エラーコード[-1005]"},
         IDC_CURRENT_IP,
         kUnchanged},
        {"text filling the whole buffer without NUL",
         IDC_READ_IP,
         Script(0, 0, 0, 0, kFiftyDigits),
         kMac,
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Get_IPAddress", "00-20-4A-84-FE-4C", "", 50, 0}},
         {"Qm_Open成功", "Qm_Get_IPAddress成功[" + kFiftyDigits + "]"},
         IDC_CURRENT_IP,
         kFiftyDigits},
        {"address written",
         IDC_WRITE_IP,
         Script(0, 0, 0, 0),
         kMac,
         "10.77.0.42",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "10.77.0.42", 0, 0}},
         {"Qm_Open成功", "新しいIPアドレスをセットしました"},
         IDC_CURRENT_IP,
         kUnchanged},
        {"empty new address goes to the library",
         IDC_WRITE_IP,
         Script(0, 0, 0, -1005),
         kMac,
         "",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "", 0, 0}},
         {"Qm_Open成功", "Qm_Set_IPAddressに失敗しました:エラーコード[-1005]"},
         IDC_CURRENT_IP,
         kUnchanged},
        {"failed open is logged and the write still made",
         IDC_WRITE_IP,
         Script(0, -14, 0, -100),
         kMac,
         "10.0.0.5",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "10.0.0.5", 0, 0}},
         {"Qm_Openに失敗しました:エラーコード[-14]",
          "Qm_Set_IPAddressに失敗しました:エラーコード[-100]"},
         IDC_CURRENT_IP,
         kUnchanged},
        // Without the rights or the arp command the code alone reads like a
        // network fault; a third line says what a write needs.
        {"arp failure says what a write needs",
         IDC_WRITE_IP,
         Script(0, 0, 0, RC_ARP_FAILED),
         kMac,
         "10.77.0.42",
         {{"Qm_Open", "", "", 0, 0}, {"Qm_Set_IPAddress", "00-20-4A-84-FE-4C", "10.77.0.42", 0, 0}},
         {"Qm_Open成功", "Qm_Set_IPAddressに失敗しました:エラーコード[-1011]",
          "IPアドレスの書き込みには管理者(root)権限とシステムのarpコマンドが必要です"},
         IDC_CURRENT_IP,
         kUnchanged},
    };
}

// "version read" becomes "version_read". Googletest needs unique names, so two titles must differ
// in more than spaces or punctuation.
std::string HandlerCaseName(const HandlerCase& c) {
    std::string name;
    // The cast in the loop is needed because isalnum is undefined for negative values other than
    // EOF, which a plain char outside ASCII can have.
    for (const char* p = c.title; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HandlerCase.
void PrintTo(const HandlerCase& c, std::ostream* out) { *out << c.title; }

// An open and a read give "Qm_Open(,,0,0) Qm_Get_IPAddress(00-20-4A-84-FE-4C,,50,0) ", with a
// space after the last call too; no calls give an empty string.
std::string Describe(const std::vector<NioCall>& calls) {
    std::string text;
    for (const NioCall& call : calls)
        text += call.function + "(" + call.mac + "," + call.ip + "," + std::to_string(call.size) +
                "," + std::to_string(call.number) + ") ";
    return text;
}
