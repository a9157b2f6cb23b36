#pragma once

namespace qm {

// Copies src into dst byte by byte while the index is below size, stopping
// right after the NUL: a text that does not fit arrives cut and unterminated.
// A size of 0 or less copies nothing.
void CopyTextResult(char* dst, const char* src, int size);

}  // namespace qm
