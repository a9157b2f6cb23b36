#include "result_codes.h"

#include "Qm_Nio.h"

namespace qmnio {

const std::vector<ResultCodeInfo>& resultCodeTable() {
#define QMNIO_TABLE_ENTRY(name, value, meaning) {name, #name, meaning},
    static const std::vector<ResultCodeInfo> table = {QM_NIO_RESULT_CODES(QMNIO_TABLE_ENTRY)};
#undef QMNIO_TABLE_ENTRY
    return table;
}

ResultCodeInfo describeResultCode(int code) {
    for (const ResultCodeInfo& info : resultCodeTable()) {
        if (info.code == code) return info;
    }
    return {code, "RC_UNKNOWN", "a result code that this tool does not know"};
}

std::string formatResultCode(int code) {
    const ResultCodeInfo info = describeResultCode(code);
    return std::string(info.name) + " (" + std::to_string(code) + "): " + info.meaning;
}

}  // namespace qmnio
