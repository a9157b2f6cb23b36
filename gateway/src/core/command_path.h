// The one way a command reaches a module, whichever face it came through:
// the same parser and ranges (ParseCommand), the same scaling to raw codes,
// the module worker's identity check, the same refusal texts and result
// names. Every command handed in gets exactly one answer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qmgw {

struct CommandAnswer {
    std::string command;       // the command topic below the module: "do/set", "ao/2/set", "ai/get"
    std::optional<int> value;  // the raw code or state carried out (set commands that were parsed)
    std::optional<int> code;   // the library's result code (0: done); unset: never tried
    std::string error;         // why not, else empty
};

// Called once per command: on the module's worker thread, or, for a command
// refused before it was queued, on the thread that handed it in, before
// Submit returns. It must not block and must not call Submit.
using AnswerFn = std::function<void(const CommandAnswer&)>;

struct CommandRequest {
    std::string module;   // the configured name
    std::string command;  // the levels below the module: "do/set", "ao/2/set", "ai/get"
    std::string payload;  // as on MQTT: "1", "ON", "4.5", "raw:100", ...
    // Not carried out after this moment (MQTT 5 message expiry).
    std::optional<std::chrono::steady_clock::time_point> expires;
    // Who sent it, for the log: "modbus 10.1.0.5:50122", "web alice at 10.1.0.7";
    // empty for MQTT (its topic says it).
    std::string origin;
};

}  // namespace qmgw
