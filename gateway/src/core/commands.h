// Commands that arrive on the .../set topics: checked completely here, so
// that a bad one is answered with an error and never reaches a module.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/command_path.h"
#include "core/config.h"

namespace qmgw {

// Payloads longer than this are refused unread.
constexpr std::size_t kMaxCommandPayload = 128;

struct Command {
    // Set: an output of `reading` (its KEY/set or KEY/N/set topic).
    // Read: PREFIX/MODULE/KIND/get, a reading now (any payload, even none).
    enum class Kind { Set, Read };
    Kind kind;
    ReadingKind reading = ReadingKind::AnalogInputs;  // whose output, or which reading
    int channel = 0;   // KEY/N/set: channel N; 0 for a kind's single output
    int value = 0;     // the raw code or state carried out: 0/1, or -2048..4095 (analog output)
    std::string name;  // the topic below the module: "do/set", "ao/2/set", "pins/set"
    // Not carried out after this moment (MQTT 5 message expiry).
    std::optional<std::chrono::steady_clock::time_point> expires;
};

struct ParsedCommand {
    std::optional<Command> command;  // set when valid
    std::string error;               // why not, else empty
    bool ignored = false;            // not a command topic at all: no answer
};

// `rest` is the topic below PREFIX/MODULE/. An analog output with a scaling
// takes a value in its units (within what raw codes 0 to 4095 map to, rounded
// to the nearest code); every analog output takes "raw:CODE" for a raw code
// (-2048 to 4095); one without a scaling takes a plain whole code as well.
ParsedCommand ParseCommand(const ModuleConfig& module, const std::string& rest,
                           const std::string& payload);

// The answer on PREFIX/MODULE/result (and the MQTT 5 response topic):
// {"time": "...", "command": "ao/2/set", "value": 100, "code": 0, "name": "RC_OK"}
// A refused command has the code of a refused argument (RC_BAD_ARGUMENT) and
// an "error" text; one that was never tried (the module's queue is full) has
// a null code and name and an "error" text.
std::string ResultPayload(const std::string& commandName, const std::optional<int>& value,
                          const std::optional<int>& code, const std::string& error);

// The same for an answer of the command path.
inline std::string ResultPayload(const CommandAnswer& answer) {
    return ResultPayload(answer.command, answer.value, answer.code, answer.error);
}

}  // namespace qmgw
