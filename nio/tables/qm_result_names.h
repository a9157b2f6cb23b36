// The names and meanings of the library's result codes, built from the one
// list in Qm_Nio_result_codes.h, for programs that show a code to a person
// without asking the library for it.
#pragma once

#include <string>

#include "Qm_Nio_result_codes.h"

namespace qm {

struct ResultCodeName {
    int code;
    const char* name;     // "RC_DEVICE_NOT_FOUND"
    const char* meaning;  // one sentence, lower case, no full stop
};

// Every code, in the list's order (ascending magnitude).
inline constexpr ResultCodeName kResultCodeNames[] = {
#define QM_RESULT_NAME_ENTRY(name, value, meaning) {value, #name, meaning},
    QM_NIO_RESULT_CODES(QM_RESULT_NAME_ENTRY)
#undef QM_RESULT_NAME_ENTRY
};

// The entry of code; for a number the list lacks, an entry named
// "RC_UNKNOWN" whose meaning says so.
constexpr ResultCodeName FindResultCodeName(int code) {
    for (const ResultCodeName& entry : kResultCodeNames) {
        if (entry.code == code) return entry;
    }
    return {code, "RC_UNKNOWN", "a result code that this tool does not know"};
}

// "RC_DEVICE_NOT_FOUND (-1008): no device with that hardware address answered"
inline std::string ResultCodeText(int code) {
    const ResultCodeName entry = FindResultCodeName(code);
    return std::string(entry.name) + " (" + std::to_string(code) + "): " + entry.meaning;
}

}  // namespace qm
