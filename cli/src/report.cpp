/*
 * Formats one Reading for its Request, as a text line or as a JSON object. On success, a switch
 * over the command picks the fields that matter to it; on failure, a refusal by the tool itself,
 * marked by toolError, goes before the library's result code. Both forms share the helpers that
 * convert analog values and print the time, so they show the same numbers. Hints for a failure are
 * worked out separately from its result code and the environment.
 */
#include "report.h"

#include "device_text.h"
#include "json_writer.h"
#include "result_codes.h"

#include "Qm_Nio.h"
#include "Qm_Nio_interface_rule.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef QMNIO_VERSION
// Used when the build sets no version; the JSON of the version command then gives "unknown" as the
// tool.
#define QMNIO_VERSION "unknown"
#endif

namespace qmnio {
namespace {

// Analog output codes and, on request, analog input values are unsigned
// 16-bit numbers that the library hands over in a signed cell.
long shownValue(const Request& request, long value) {
    // The mask keeps the low 16 bits: -1 becomes 65535 and -32768 becomes 32768, while 0 to 32767
    // stay as they are. Analog inputs stay signed unless the request asks otherwise.
    const bool asUnsigned = request.command == Command::AoRead ||
                            (request.command == Command::AiRead && request.unsignedValues);
    return asUnsigned ? (value & 0xFFFF) : value;
}

std::vector<long> shownValues(const Request& request, const std::vector<long>& values) {
    std::vector<long> shown;
    for (long value : values) shown.push_back(shownValue(request, value));
    return shown;
}

bool hasMacSubject(Command command) {
    return command == Command::Find || command == Command::Assign;
}

// What a failure line names after the command. It is empty for version, which has no device, and
// humanFailure then drops the space before it as well.
std::string subject(const Request& request) {
    if (request.command == Command::Version) return {};
    return hasMacSubject(request.command) ? request.mac : request.host;
}

std::string localClock(std::chrono::system_clock::time_point time, bool iso) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // A time_t holds whole seconds, so the milliseconds come from the time point itself: 12007 ms
    // since the epoch leaves 7, printed as .007.
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char head[32];
    std::strftime(head, sizeof head, iso ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S", &local);
    char out[64];
    if (iso) {
        // The offset is written without a colon, as in +0200: five characters and the terminator,
        // which fit.
        char zone[8];
        std::strftime(zone, sizeof zone, "%z", &local);
        std::snprintf(out, sizeof out, "%s.%03ld%s", head, millis, zone);
    } else {
        std::snprintf(out, sizeof out, "%s.%03ld", head, millis);
    }
    return out;
}

// "AI1=10 AI2=-3" for the channels read, channel 1 first unless one channel.
std::string channelList(const char* prefix, int singleChannel, const std::vector<long>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        // A single channel keeps its own number: channel 3 with the value 10 gives "AI3=10". A
        // read of all channels has singleChannel 0 and numbers the values by position, from 1.
        const long channel = singleChannel ? singleChannel : static_cast<long>(i + 1);
        out += prefix + std::to_string(channel) + "=" + std::to_string(values[i]);
    }
    return out;
}

std::string joined(const std::vector<long>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(values[i]);
    }
    return out;
}

std::string pinLine(PinSelect pin, long value) {
    switch (pin) {
        case PinSelect::In1: return "IN1=" + std::to_string(value);
        case PinSelect::In2: return "IN2=" + std::to_string(value);
        case PinSelect::Both:
            // Bit 0 is IN1 and bit 1 is IN2, so a value of 2 gives "IN1=0 IN2=1".
            return "IN1=" + std::to_string(value & 1) + " IN2=" + std::to_string((value >> 1) & 1);
        case PinSelect::Out: return "OUT=" + std::to_string(value);
    }
    return {};
}

std::string successText(const Request& request, const Reading& reading) {
    const std::string& host = request.host;
    switch (request.command) {
        case Command::Version: return "library version: " + shownDeviceText(reading.text);
        case Command::Find: return request.mac + " is at " + reading.text;
        case Command::Assign:
            // Built from the request alone: a successful assign reports the address and number
            // that were asked for.
            return request.mac + " was given the address " + request.newIp + " (number " +
                   std::to_string(request.number) + ")";
        case Command::Firmware: return host + " firmware: " + shownDeviceText(reading.text);
        case Command::AiSet:
            return host + ": analog input " + aiSettingName(request.aiSetting) + " set to " +
                   std::to_string(request.settingValue);
        case Command::AiRead:
        case Command::AoRead:
            return channelList(request.command == Command::AiRead ? "AI" : "AO", request.channel,
                               shownValues(request, reading.values));
        case Command::AoWrite:
            // A channel other than 0 means a write to that channel only, and front() then needs
            // values to hold its one entry.
            if (request.channel) {
                return host + ": analog output " + std::to_string(request.channel) + " set to " +
                       std::to_string(request.values.front());
            }
            // The count of values gives the last channel: 5, 6 and 7 print as "outputs 1-3 set to
            // 5 6 7". The ints are copied into longs because joined takes the type that readings
            // use.
            return host + ": analog outputs 1-" + std::to_string(request.values.size()) +
                   " set to " +
                   joined(std::vector<long>(request.values.begin(), request.values.end()));
        case Command::AoSet:
            return host + ": analog output offset-binary set to " +
                   std::to_string(request.settingValue);
        case Command::DoSet:
            return host + ": digital output set to " + std::to_string(request.state);
        case Command::DoRead: return "DO=" + std::to_string(reading.state);
        case Command::DiRead: return "DI=" + std::to_string(reading.state);
        case Command::PinRead: return pinLine(request.pin, reading.state);
        case Command::PinSet: return host + ": output pin set to " + std::to_string(request.state);
        case Command::Scan: break;  // listed by module_listing
    }
    return {};
}

void addSubject(JsonObject& json, const Request& request) {
    switch (request.command) {
        case Command::Version:
        case Command::Scan: break;
        case Command::Find: json.add("mac", request.mac); break;
        case Command::Assign:
            json.add("mac", request.mac).add("ip", request.newIp).add("number", request.number);
            break;
        // Takes in every command that is aimed at a host. A new command without one needs its own
        // case above, or its JSON gets a host member that means nothing.
        default: json.add("host", request.host);
    }
}

void addData(JsonObject& json, const Request& request, const Reading& reading) {
    switch (request.command) {
        case Command::Version:
            json.add("library", shownDeviceText(reading.text)).add("tool", QMNIO_VERSION);
            break;
        case Command::Find: json.add("ip", reading.text); break;
        case Command::Firmware: json.add("firmware", shownDeviceText(reading.text)); break;
        case Command::AiSet:
            json.add("setting", aiSettingName(request.aiSetting))
                .add("value", request.settingValue);
            break;
        case Command::AiRead:
        case Command::AoRead:
            // The request decides the shape: one channel gives channel and value, all channels
            // give a values array in which the position tells the channel. A successful reading of
            // one channel must hold a value, since front() on an empty vector is undefined.
            if (request.channel) {
                json.add("channel", request.channel)
                    .add("value", shownValue(request, reading.values.front()));
            } else {
                json.add("values", shownValues(request, reading.values));
            }
            break;
        case Command::AoWrite:
            if (request.channel) {
                json.add("channel", request.channel).add("value", request.values.front());
            } else {
                json.add("values", std::vector<long>(request.values.begin(), request.values.end()));
            }
            break;
        case Command::AoSet:
            json.add("setting", "offset-binary").add("value", request.settingValue);
            break;
        case Command::DoSet:
        case Command::PinSet: json.add("state", request.state); break;
        case Command::DoRead:
        case Command::DiRead: json.add("state", reading.state); break;
        case Command::PinRead:
            // With both pins, value keeps the two bits together and in1 and in2 split them: 2
            // gives in1 0 and in2 1.
            json.add("pin", pinSelectName(request.pin)).add("value", reading.state);
            if (request.pin == PinSelect::Both) {
                json.add("in1", reading.state & 1).add("in2", (reading.state >> 1) & 1);
            }
            break;
        // The members that addSubject wrote already say all there is to tell about an assign.
        case Command::Assign:
        case Command::Scan: break;
    }
}

}  // namespace

std::string humanSuccess(const Request& request, const Reading& reading) {
    std::string line = successText(request, reading);
    // The short clock form, without date or offset; jsonResult writes the same time in the long
    // form.
    if (reading.time) line = localClock(*reading.time, false) + " " + line;
    return line;
}

std::string humanFailure(const Request& request, const Reading& reading) {
    std::string line = "qmnio: ";
    if (reading.time) line += localClock(*reading.time, false) + " ";
    line += commandName(request.command);
    const std::string what = subject(request);
    if (!what.empty()) line += " " + what;
    // Must return before the result code is formatted, because a refusal by the tool leaves that
    // code at 0, which would read as success.
    if (!reading.toolError.empty()) return line + ": " + reading.toolMessage;
    // Tells a failed open apart from a failure in the call that does the command's work.
    if (reading.failedCall == "Qm_Open") line += ": could not open the library";
    return line + ": " + formatResultCode(reading.resultCode);
}

// Gives at most one hint, from the first cause that matches; an empty list means there is nothing
// useful to add.
std::vector<std::string> failureHints(const Request& request, const Reading& reading) {
    const int code = reading.resultCode;
    // Both conditions are needed: needsRights can be set while the code is still 0, when the
    // tool's own check refused, and RC_ARP_FAILED reports the trouble from the library's side.
    if (reading.needsRights || code == RC_ARP_FAILED) {
        return {
            "qmnio: assign needs root rights and the system's arp command, /usr/sbin/arp "
            "(Debian package net-tools)"};
    }
    if (code == RC_SEVERAL_INTERFACES || code == RC_NO_INTERFACE) {
        const char* choice = std::getenv(QM_NIO_INTERFACE_VARIABLE);
        // An unset variable and an empty one both count as no choice and leave chosen empty.
        const std::string chosen =
            choice && *choice ? std::string(QM_NIO_INTERFACE_VARIABLE) + "=" + choice : "";
        // Once a choice was made, the code tells two mistakes apart: RC_NO_INTERFACE means that it
        // matched nothing usable, RC_SEVERAL_INTERFACES that it matched more than one address.
        // Without a choice, both codes get the general hint below.
        if (!chosen.empty() && code == RC_NO_INTERFACE) {
            return {"qmnio: " + chosen +
                    " names no usable network interface: give the name (eth1) or the IPv4 "
                    "address of one that is neither loopback nor point-to-point"};
        }
        if (!chosen.empty()) {
            return {"qmnio: " + chosen +
                    " names an interface with several IPv4 addresses: choose one by its address"};
        }
        return {
            "qmnio: the library needs exactly one network interface besides loopback; choose "
            "the devices' one with --interface NAME|ADDRESS (or QM_NIO_INTERFACE)"};
    }
    // A refused or unreachable address shows at the first send after the
    // connection attempt (RC_SEND_FAILED), a silent one as a timeout.
    const bool nothingAccepted = code == RC_CONNECT_TIMEOUT || code == RC_CONNECT_FAILED ||
                                 code == RC_NOT_CONNECTED || code == RC_SEND_FAILED;
    // Version and find are left out because the hints below speak of a device address, which
    // neither of them was given.
    if (!nothingAccepted || request.command == Command::Version ||
        request.command == Command::Find) {
        return {};
    }
    if (request.command == Command::Assign) {
        // Only a timeout fits the question asked here; the other connection failures of an assign
        // get no hint.
        if (code != RC_CONNECT_TIMEOUT) return {};
        return {"qmnio: nothing answered at " + request.newIp +
                " after the address entry: is the hardware address right and the device on this "
                "computer's network segment?"};
    }
    return {"qmnio: nothing accepted the connection at " + request.host +
            ": is the address right and the device switched on? ('qmnio find MAC' shows a "
            "device's address)"};
}

// Writes command and ok first, then the time if set, then the subject, and last either the data or
// the error. The subject is there on failure too, so that a script reading several hosts can tell
// which one failed.
std::string jsonResult(const Request& request, const Reading& reading) {
    JsonObject json;
    json.add("command", commandName(request.command));
    json.add("ok", reading.ok());
    if (reading.time) json.add("time", localClock(*reading.time, true));
    addSubject(json, request);
    if (reading.ok()) {
        addData(json, request, reading);
    } else if (!reading.toolError.empty()) {
        json.add("error", reading.toolError).add("message", reading.toolMessage);
        // The holder is optional even in a refusal, so it appears only when it is known.
        if (!reading.holder.empty()) json.add("holder", reading.holder);
    } else {
        // Here ok() is false and toolError is empty, so resultCode is not 0 and a library call is
        // what failed.
        const ResultCodeInfo info = describeResultCode(reading.resultCode);
        json.add("call", reading.failedCall)
            .add("rc", reading.resultCode)
            .add("error", info.name)
            .add("message", info.meaning);
    }
    return json.str();
}

}  // namespace qmnio
