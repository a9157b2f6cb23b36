// Turns qmnio's command line into a Request, without calling the library, so
// that every way of spelling a command can be checked on its own.
#pragma once

#include "request.h"

#include <string>
#include <vector>

namespace qmnio {

struct ParseOutcome {
    // True when request is complete and should be run; false when the run
    // ends here with exitCode (0 after --help or --version, 2 on a usage error).
    bool run = false;
    Request request;
    int exitCode = 0;
    std::string output;  // help or version text, for stdout
    std::string error;   // usage error text, for stderr
};

// args are the command-line words after the program name.
ParseOutcome parseCommandLine(const std::vector<std::string>& args);

}  // namespace qmnio
