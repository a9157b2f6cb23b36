// Carries out a parsed Request with the library: Qm_Open, the command's
// export (repeated for a watched read), Qm_Close, and the output of each
// result. Returns the exit status.
#pragma once

#include "request.h"

#include <iosfwd>

namespace qmnio {

struct Console {
    std::ostream& out;     // results
    std::ostream& err;     // failures, -v traces
    bool progressAllowed;  // stderr is a terminal
};

int runRequest(const Request& request, Console& console);

}  // namespace qmnio
