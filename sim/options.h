// Command-line options of qm-devsim.
#pragma once

#include <string>

namespace devsim {

struct Options {
    std::string mac = "00-20-4A-84-FE-4C";
    std::string bind = "0.0.0.0";
    std::string interface_name;  // empty: the module never changes its address
    std::string control_path;
    std::string log_path;  // empty: standard error
    std::string pid_file;
    std::string firmware;  // empty: the built-in text
    bool quiet = false;
    // Many modules in one process (module_table.h); empty: one module, as
    // --mac, --control and --log describe it.
    std::string module_table;
};

// Exit status for a bad command line, the same in every tool of the project.
constexpr int kUsageError = 2;

// Parses and checks argv; on --help or --version prints and sets exit_code 0,
// on a usage error prints why and sets kUsageError; returns false in both cases.
bool ParseOptions(int argc, char** argv, Options& options, int& exit_code);

}  // namespace devsim
