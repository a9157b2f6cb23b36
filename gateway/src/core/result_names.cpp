/*
 * Turns result codes into text through the library's generated table; FailureName tests for the
 * two MAC check codes before it falls back on that table.
 */
#include "core/result_names.h"

#include "core/module_state.h"

#include "qm_result_names.h"  // built from the library's list, Qm_Nio_result_codes.h

namespace qmgw {

std::string ResultName(int code) { return qm::FindResultCodeName(code).name; }

std::string ResultText(int code) { return qm::ResultCodeText(code); }

std::string FailureName(int code) {
    if (code == kMacMismatch) return "MAC_MISMATCH";
    if (code == kMacUnchecked) return "MAC_NOT_CHECKED";
    return ResultName(code);
}

}  // namespace qmgw
