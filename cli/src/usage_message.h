// The words of a usage error. CLI11 reports a bad command line in its own
// terms ("The following argument was not expected: 1", "A subcommand is
// required"); qmnio says what was wrong in the user's terms, with the same
// "qmnio:" prefix as its run-time errors, and where to find the right form.
#pragma once

#include <CLI/Error.hpp>

#include <string>

namespace qmnio {

// The error text for stderr, ending in a line break. command is the primary
// name of the subcommand whose words failed, or empty at the top level:
//   qmnio: ai-read: CHANNEL: must be 1 to 8, not 9
//   Run 'qmnio ai-read --help' for its arguments.
std::string usageErrorText(const std::string& command, const CLI::ParseError& error);

// For a first word that names no command; laterCommand is a command named
// further on ("qmnio 10.77.0.11 ai-read"), or empty.
std::string unknownCommandText(const std::string& word, const std::string& laterCommand);

}  // namespace qmnio
