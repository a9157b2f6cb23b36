// The exports that belong to no device: open, close and the version text.
#include <cstdio>

#include "api/copy_text_result.h"
#include "link/session.h"

namespace {
constexpr const char* kVersionText = "Qm-Nio.dll Rev:0.97F";
}

extern "C" {

QM_NIO_API int QM_NIO_CALL Qm_Open(void) { return qm::OpenSession(); }

QM_NIO_API int QM_NIO_CALL Qm_Close(void) {
    qm::CloseSession();
    return RC_OK;
}

QM_NIO_API int QM_NIO_CALL Qm_Get_Dll_Version(char* text, int size) {
    char working[24];
    std::snprintf(working, sizeof(working), "%s", kVersionText);
    if (size == 0 || text == nullptr) return RC_BAD_ARGUMENT;
    qm::CopyTextResult(text, working, size);
    return RC_OK;
}

}  // extern "C"
