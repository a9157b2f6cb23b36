#include "request.h"

namespace qmnio {

const char* commandName(Command command) {
    switch (command) {
        case Command::Version: return "version";
        case Command::Find: return "find";
        case Command::Assign: return "assign";
        case Command::Firmware: return "firmware";
        case Command::AiSet: return "ai-set";
        case Command::AiRead: return "ai-read";
        case Command::AoWrite: return "ao-write";
        case Command::AoRead: return "ao-read";
        case Command::AoSet: return "ao-set";
        case Command::DoSet: return "do-set";
        case Command::DoRead: return "do-read";
        case Command::DiRead: return "di-read";
        case Command::PinRead: return "pin-read";
        case Command::PinSet: return "pin-set";
        case Command::Scan: return "scan";
    }
    return "?";
}

const char* aiSettingName(AiSetting setting) {
    switch (setting) {
        case AiSetting::Range: return "range";
        case AiSetting::Speed: return "speed";
        case AiSetting::Interval: return "interval";
        case AiSetting::Samples: return "samples";
        case AiSetting::OffsetBinary: return "offset-binary";
    }
    return "?";
}

const char* pinSelectName(PinSelect pin) {
    switch (pin) {
        case PinSelect::In1: return "in1";
        case PinSelect::In2: return "in2";
        case PinSelect::Both: return "both";
        case PinSelect::Out: return "out";
    }
    return "?";
}

bool isRepeatableRead(Command command) {
    switch (command) {
        case Command::AiRead:
        case Command::AoRead:
        case Command::DoRead:
        case Command::DiRead:
        case Command::PinRead: return true;
        default: return false;
    }
}

bool takesSeveralHosts(Command command) {
    return command == Command::Firmware || isRepeatableRead(command);
}

}  // namespace qmnio
