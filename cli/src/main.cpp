// qmnio: find, address and operate QM network devices from a shell.
#include "command_line.h"
#include "interrupt.h"
#include "progress.h"
#include "runner.h"

#include <iostream>

int main(int argc, char** argv) {
    // Leaves out argv[0], the program's name; this needs argc to be at least 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const qmnio::ParseOutcome parsed = qmnio::parseCommandLine(args);
    if (!parsed.run) {
        std::cout << parsed.output << std::flush;
        std::cerr << parsed.error << std::flush;
        return parsed.exitCode;
    }
    // Comes before runRequest, since an interrupt without the handler would leave a drawn progress
    // line on the terminal.
    qmnio::installInterruptHandler();
    qmnio::Console console{std::cout, std::cerr, qmnio::Progress::stderrIsTerminal()};
    return qmnio::runRequest(parsed.request, console);
}
