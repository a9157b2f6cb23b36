/*
 * Turns CLI11's parse errors into short messages in the tool's own words, each followed by a hint
 * at the matching --help. usageErrorText builds the frame and phraseFor the middle, by taking
 * CLI11's English text apart. The patterns therefore depend on CLI11's exact wording; where none
 * fits, its message is passed on unchanged.
 */
#include "usage_message.h"

#include <algorithm>
#include <vector>

namespace qmnio {
namespace {

// Splits at spaces; several spaces in a row, or one at either end, do not produce empty words.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find(' ', pos);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > pos) out.push_back(text.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return out;
}

// A word that looks like an option and not like a negative number.
bool looksLikeOption(const std::string& word) {
    // "-5" counts as an argument and "--a" as an option; a lone "-" is an argument, while "-.5"
    // passes for an option because only a digit is tested.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

const char* const kExtrasStart = "The following argument";

// "The following arguments were not expected: b --a" -> what each word is.
// CLI11 lists the words last first.
std::string extrasPhrase(const std::string& message) {
    const std::size_t colon = message.find(": ");
    std::vector<std::string> extras =
        words(colon == std::string::npos ? std::string() : message.substr(colon + 2));
    // Back to the order in which they were typed: "b --a" is reported as unknown option '--a';
    // unexpected argument 'b'.
    std::reverse(extras.begin(), extras.end());
    std::string options, arguments;
    int optionCount = 0, argumentCount = 0;
    for (const std::string& word : extras) {
        std::string& list = looksLikeOption(word) ? options : arguments;
        int& count = looksLikeOption(word) ? optionCount : argumentCount;
        // The count is raised here and later decides between singular and plural; only words after
        // the first get a space in front.
        list += (count++ ? " '" : "'") + word + "'";
    }
    std::string phrase;
    if (optionCount) phrase = (optionCount > 1 ? "unknown options " : "unknown option ") + options;
    if (argumentCount) {
        if (!phrase.empty()) phrase += "; ";
        phrase +=
            (argumentCount > 1 ? "unexpected arguments " : "unexpected argument ") + arguments;
    }
    return phrase.empty() ? message : phrase;
}

// The name in front of CLI11's first ':' ("--count: 1 required ... missing").
std::string leadingName(const std::string& message) {
    const std::size_t colon = message.find(':');
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

// An empty result means that the tail was not there, or that nothing stood before it; the caller
// treats both as no match.
std::string endsWithRemoved(const std::string& text, const std::string& tail) {
    if (text.size() >= tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
        return text.substr(0, text.size() - tail.size());
    }
    return {};
}

// Goes by the message first and by the error type after that. A branch whose pattern does not fit
// falls through to the last line.
std::string phraseFor(const CLI::ParseError& error) {
    const std::string type = error.get_name();
    const std::string message = error.what();
    // The type name of this error is the command's name, not "ExtrasError".
    if (message.rfind(kExtrasStart, 0) == 0) return extrasPhrase(message);
    if (type == "RequiredError") {
        if (message.rfind("A subcommand", 0) == 0) return "no command given";
        const std::string name = endsWithRemoved(message, " is required");
        if (!name.empty()) return name + " is missing";
    }
    if (type == "ArgumentMismatch") {
        const std::string name = leadingName(message);
        if (!name.empty()) return name + " needs a value";
    }
    if (type == "ExcludesError") {
        const std::size_t at = message.find(" excludes ");
        if (at != std::string::npos) {
            // 10 is the length of " excludes " with both spaces: "--a excludes --b" becomes "give
            // --a or --b, not both".
            return "give " + message.substr(0, at) + " or " + message.substr(at + 10) +
                   ", not both";
        }
    }
    if (type == "ConversionError") {
        // "Could not convert: --interval = abc"
        const std::string prefix = "Could not convert: ";
        const std::size_t equals = message.find(" = ");
        if (message.rfind(prefix, 0) == 0 && equals != std::string::npos) {
            // The example above comes out as "--interval: 'abc' is not a number"; 3 skips the " =
            // ".
            return message.substr(prefix.size(), equals - prefix.size()) + ": '" +
                   message.substr(equals + 3) + "' is not a number";
        }
    }
    // Validation errors are already "NAME: phrase" in the checks' own words.
    return message;
}

}  // namespace

// An empty command means that the error arose before a command was known, so the hint names the
// general help.
std::string usageErrorText(const std::string& command, const CLI::ParseError& error) {
    std::string text = "qmnio: ";
    if (!command.empty()) text += command + ": ";
    text += phraseFor(error) + "\n";
    if (command.empty()) {
        text += "Run 'qmnio --help' for the commands and options.\n";
    } else {
        text += "Run 'qmnio " + command + " --help' for its arguments.\n";
    }
    return text;
}

std::string unknownCommandText(const std::string& word, const std::string& laterCommand) {
    if (!laterCommand.empty()) {
        return "qmnio: the command comes first, then its arguments: qmnio " + laterCommand + " " +
               word + " ...\nRun 'qmnio " + laterCommand + " --help' for its arguments.\n";
    }
    return "qmnio: unknown command '" + word + "'\nRun 'qmnio --help' for the list of commands.\n";
}

}  // namespace qmnio
