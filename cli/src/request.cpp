/*
 * Maps the enums of a request to the words shown for them, and sorts the commands into those that
 * may repeat and those that take several hosts. The analog input settings sit in one table,
 * searched by value and by word, so both lookups follow from a single row.
 */
#include "request.h"

namespace qmnio {

const char* commandName(Command command) {
    // There is no default, so that the compiler can warn when a new command has no name here.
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

const std::vector<AiSettingInfo>& aiSettings() {
    // Static, so that the references and pointers which the lookups return into it stay valid
    // until the program ends.
    static const std::vector<AiSettingInfo> settings = {
        {AiSetting::Range, "range", qm::ranges::AI_RANGE, ""},
        {AiSetting::Speed, "speed", qm::ranges::AI_SCAN_SPEED, "scan speed"},
        {AiSetting::Interval, "interval", qm::ranges::AI_CHANNEL_INTERVAL, "channel interval"},
        {AiSetting::Samples, "samples", qm::ranges::AI_SAMPLES, "samples summed per channel"},
        {AiSetting::OffsetBinary, "offset-binary", qm::ranges::AI_OFFSET_BINARY, ""},
    };
    return settings;
}

const AiSettingInfo& aiSettingInfo(AiSetting setting) {
    for (const AiSettingInfo& info : aiSettings()) {
        if (info.setting == setting) return info;
    }
    // Keeps the reference valid for a setting without a row, but yields the range row, so each
    // AiSetting needs a row of its own.
    return aiSettings().front();
}

const AiSettingInfo* aiSettingNamed(const std::string& word) {
    for (const AiSettingInfo& info : aiSettings()) {
        if (word == info.word) return &info;
    }
    return nullptr;
}

const char* aiSettingName(AiSetting setting) { return aiSettingInfo(setting).word; }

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
        // A new command does not repeat until it is listed above.
        default: return false;
    }
}

bool takesSeveralHosts(Command command) {
    // A command added to isRepeatableRead takes several hosts as well; firmware takes them without
    // being repeatable.
    return command == Command::Firmware || isRepeatableRead(command);
}

}  // namespace qmnio
