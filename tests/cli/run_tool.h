// Runs the qmnio program as a user would and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace qmnio_test {

struct ToolRun {
    int exitCode = -1;  // the exit status, or 128 + signal when killed
    std::string out;
    std::string err;
};

// Runs program with args (stdin from /dev/null, stdout and stderr as pipes),
// killing it after timeoutSeconds. With isolateNetwork the child first moves
// into a network namespace of its own that holds only loopback; with
// withoutRoot it runs as the user nobody, as an ordinary user would.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                int timeoutSeconds = 30, bool isolateNetwork = false, bool withoutRoot = false);

}  // namespace qmnio_test
