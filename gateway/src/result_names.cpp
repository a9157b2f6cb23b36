#include "result_names.h"

#include "result_codes.h"  // qmnio's table, built from Qm_Nio_result_codes.h

namespace qmgw {

std::string ResultName(int code) { return qmnio::describeResultCode(code).name; }

}  // namespace qmgw
