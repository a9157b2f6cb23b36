/*
 * Passes the library's own result names on to the tool: the table is copied once, on first use,
 * while single codes go straight to the library.
 */
#include "result_codes.h"

#include "qm_result_names.h"

namespace qmnio {

const std::vector<ResultCodeInfo>& resultCodeTable() {
    static const std::vector<ResultCodeInfo> table(std::begin(qm::kResultCodeNames),
                                                   std::end(qm::kResultCodeNames));
    return table;
}

ResultCodeInfo describeResultCode(int code) { return qm::FindResultCodeName(code); }

std::string formatResultCode(int code) { return qm::ResultCodeText(code); }

}  // namespace qmnio
