// One Modbus request, from a complete frame to its answer, without sockets:
// reads are answered at once from the modules' latest states; writes become
// commands for the core's command path, answered once the module has
// confirmed them all (FinishWrite).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/command_path.h"
#include "core/module_state.h"
#include "modbus/frame.h"
#include "modbus/register_space.h"

namespace qmgw::modbus {

// Where a request reads the modules' states and the face's counts.
class StateSource {
  public:
    virtual ~StateSource() = default;
    virtual bool Latest(const std::string& module, ModuleState& state) const = 0;
    // The face's counts in the order of kFaceCountNames.
    virtual std::array<std::uint64_t, kFaceCounts> FaceCounts() const = 0;
};

// A write waiting for the module.
struct PendingWrite {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::uint8_t function = 0;
    std::vector<std::uint8_t> success;  // the answer's PDU when every command is done
    std::vector<CommandRequest> commands;
    std::string what;  // "unit 1 function 06 address 0 value 100", for the log
};

struct Outcome {
    enum class Kind { Answer, Write };
    Kind kind = Kind::Answer;
    std::vector<std::uint8_t> answer;  // Answer: the whole frame
    bool exception = false;            // Answer: an exception answer
    PendingWrite write;                // Write
};

// `frame` is one complete frame (CutFrame). `now` is the wall clock for the
// seconds since a module's last good read.
Outcome HandleRequest(const RegisterSpace& space, const StateSource& states,
                      const std::uint8_t* frame, std::size_t size,
                      std::chrono::system_clock::time_point now);

// The answer frame of a write once every command has its answer (in the
// order of `write.commands`); `exception` tells whether it is one, and
// `result` says what became of it, for the log.
std::vector<std::uint8_t> FinishWrite(const PendingWrite& write,
                                      const std::vector<CommandAnswer>& answers, bool& exception,
                                      std::string& result);

// The exception for one command's answer; 0 when it was carried out.
std::uint8_t AnswerException(const CommandAnswer& answer);

}  // namespace qmgw::modbus
