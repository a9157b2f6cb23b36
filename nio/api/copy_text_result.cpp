/*
 * Copies a result text into a caller's buffer of limited size.
 */
#include "api/copy_text_result.h"

namespace qm {

void CopyTextResult(char* dst, const char* src, int size) {
    for (int i = 0; i < size; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') return;
    }
}

}  // namespace qm
