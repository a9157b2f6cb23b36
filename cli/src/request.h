// What one run of qmnio is asked to do, as the command line spelled it.
// The parser fills it; the runner turns it into library calls.
#pragma once

#include <string>
#include <vector>

#include "qm_argument_ranges.h"

namespace qmnio {

enum class Command {
    Version,
    Find,
    Assign,
    Firmware,
    AiSet,
    AiRead,
    AoWrite,
    AoRead,
    AoSet,
    DoSet,
    DoRead,
    DiRead,
    PinRead,
    PinSet,
    Scan,
};

// The analog input setting that ai-set writes.
enum class AiSetting { Range, Speed, Interval, Samples, OffsetBinary };

// One row for each setting: the word that names it on the command line and
// in JSON, its values (the range of the export that writes it) and, where
// the word does not say it, what it is.
struct AiSettingInfo {
    AiSetting setting;
    const char* word;  // "speed"
    qm::ArgumentRange values;
    const char* what;  // "scan speed", or empty
};

// Every setting, in the order the help lists them.
const std::vector<AiSettingInfo>& aiSettings();

// The row of setting, and of the setting that word names (nullptr for none).
const AiSettingInfo& aiSettingInfo(AiSetting setting);
const AiSettingInfo* aiSettingNamed(const std::string& word);

// Which pin pin-read asks for.
enum class PinSelect { In1, In2, Both, Out };

struct Request {
    Command command = Command::Version;

    std::string host;  // device address (every device command); the first of hosts
    // The reads (firmware and the repeatable reads) take several addresses,
    // "10.77.0.11,10.77.0.12", and read them in parallel. Always holds host.
    std::vector<std::string> hosts;
    std::string mac;     // find, assign: upper-case hardware address
    std::string newIp;   // assign
    int number = 0;      // assign: the module's configuration number, 0-32
    bool force = false;  // assign: skip the check that nothing answers at newIp

    // ai-read, ao-read, ao-write: 0 means all channels.
    int channel = 0;
    // ao-write: the value for one channel, or values for channels 1..n.
    std::vector<int> values;

    AiSetting aiSetting = AiSetting::Range;
    int settingValue = 0;  // ai-set, ao-set
    int state = 0;         // do-set, pin-set
    PinSelect pin = PinSelect::Both;

    // ai-read: show the 16 bits unsigned (device in offset-binary mode).
    bool unsignedValues = false;

    bool json = false;
    bool verbose = false;
    // --interface: the interface the library opens on (QM_NIO_INTERFACE);
    // empty to keep the environment's choice, or none.
    std::string interface;

    // Repeated reads: count 0 means until interrupted.
    int count = 1;
    double intervalSeconds = 1.0;

    // scan: how long replies are collected after the query.
    double waitSeconds = 2.0;
};

// The command's name as the user types it and as JSON reports it.
const char* commandName(Command command);
const char* aiSettingName(AiSetting setting);
const char* pinSelectName(PinSelect pin);

// True for the commands that read a value and may repeat (--count, --interval).
bool isRepeatableRead(Command command);

// True for the commands that read several modules at once (HOST,HOST...).
bool takesSeveralHosts(Command command);

// The most modules one invocation reads at once.
constexpr std::size_t kMaxHosts = 64;

}  // namespace qmnio
