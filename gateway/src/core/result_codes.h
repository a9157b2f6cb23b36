// The library's result codes as constants (kRC_OK, kRC_BAD_ARGUMENT, ...),
// from its one list of codes.
#pragma once

#include "Qm_Nio_result_codes.h"

namespace qmgw {

#define QMGW_CODE_ENTRY(name, value, meaning) constexpr int k##name = value;
QM_NIO_RESULT_CODES(QMGW_CODE_ENTRY)
#undef QMGW_CODE_ENTRY

}  // namespace qmgw
