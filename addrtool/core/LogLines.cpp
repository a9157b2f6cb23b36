#include "LogLines.h"

#include <cstdio>

namespace logline {

namespace {

// The formats are printf-style: %d takes a result code as a signed decimal
// number, %s a text from one of the library's buffers.
std::string WithCode(const char* format, int result) {
    // A format of this file plus at most 11 characters of a 32-bit number.
    char line[160];
    std::snprintf(line, sizeof line, format, result);
    return line;
}

std::string WithText(const char* format, const std::string& text) {
    const int length = std::snprintf(nullptr, 0, format, text.c_str());
    std::string line(static_cast<std::size_t>(length), '\0');
    std::snprintf(&line[0], line.size() + 1, format, text.c_str());
    return line;
}

}  // namespace

std::string DllVersionRead(const std::string& version) {
    return WithText("Qm_Get_Dll_Version成功:[%s]", version);
}

std::string DllVersionFailed(int result) {
    return WithCode("Qm_Get_Dll_Version失敗:エラーコード[%d]", result);
}

std::string OpenSucceeded() { return "Qm_Open成功"; }

std::string InterfaceChosen(const std::string& choice) {
    return WithText("ネットワークインターフェース[%s]を使用します (QM_NIO_INTERFACE)", choice);
}

std::string OpenFailed(int result) {
    return WithCode("Qm_Openに失敗しました:エラーコード[%d]", result);
}

std::string AddressRead(const std::string& address) {
    return WithText("Qm_Get_IPAddress成功[%s]", address);
}

std::string AddressReadFailed(int result) {
    return WithCode("Qm_Get_IPAddressに失敗しました:エラーコード[%d]", result);
}

std::string AddressWritten() { return "新しいIPアドレスをセットしました"; }

std::string AddressWriteFailed(int result) {
    return WithCode("Qm_Set_IPAddressに失敗しました:エラーコード[%d]", result);
}

std::string ArpNeedsRightsAndCommand() {
    return "IPアドレスの書き込みには管理者(root)権限とシステムのarpコマンドが必要です";
}

}  // namespace logline
