/*
 * Turns the `modules` list into ModuleConfig values. ReadModulesSection goes through the list
 * entry by entry, and a problem goes to ConfigChecks while reading continues, so one pass can show
 * several mistakes. An entry whose keys are accepted is appended even when a value in it was
 * refused, so the caller must look at the reported errors before it uses the list. Within an entry
 * the polls come before the safe state, because ReadSafeState hands the half-built module to
 * ParseCommand, which judges a command by what the module polls.
 */
#include "core/config_reader_modules.h"

#include <arpa/inet.h>

#include <set>
#include <string>

#include "core/commands.h"
#include "core/config_reader_polls.h"
#include "hostnet/address_text.h"

namespace qmgw {
namespace {

constexpr std::size_t kMaxModules = 1024;

// A MAC address with dashes or colons, either case, read by the tools' one
// parser; gives the library's form (upper case, dashes) or an empty text
// when it is no MAC address.
std::string NormalMac(const std::string& text) {
    const std::optional<hostnet::MacBytes> mac = hostnet::parseMac(text);
    // One form for both spellings lets the duplicate check below see 02:ab:00:00:00:01 and
    // 02-AB-00-00-00-01 as the same address.
    return mac ? hostnet::macText(*mac) : "";
}

// safe_state: {after_s: 30, do: 0, pins: 1, ao: {1: 4.0, 2: raw:0}}: each
// output as its command would set it, checked by the command parser.
void ReadSafeState(ConfigChecks& checks, const YAML::Node& node, ModuleConfig& module) {
    if (!checks.KnownKeys(node, "safe_state", {"after_s", "do", "pins", "ao"})) return;
    SafeState safe;
    if (!node["after_s"]) checks.ErrorAt(node, "missing key 'after_s'");
    // From one second to one day; a missing or refused number leaves the default of SafeState.
    if (auto after = checks.IntOf(node, "after_s", 1, 86400)) safe.afterS = *after;
    const auto add = [&](const YAML::Node& value, const std::string& command) {
        if (!value.IsScalar()) {
            checks.ErrorAt(value, "the safe value of " + command + " must be a single value");
            return;
        }
        const ParsedCommand parsed = ParseCommand(module, command, value.Scalar());
        // The message shows only the part before the first slash, so ao/2/set is reported as ao.
        if (parsed.ignored)
            checks.ErrorAt(value, "safe_state sets " + command.substr(0, command.find('/')) +
                                      ", which the module does not poll (add it under 'poll')");
        else if (!parsed.command)
            checks.ErrorAt(value, "safe_state " + command + ": " + parsed.error);
        else
            safe.commands.emplace_back(command, value.Scalar());
    };
    // The commands are stored as do, pins, then ao, whatever their order in the file.
    for (const char* key : {"do", "pins"})
        if (node[key]) add(node[key], std::string(key) + "/set");
    // The channel key goes into the command as it is written: {2: raw:0} becomes ao/2/set with the
    // value raw:0. A bad channel is left for ParseCommand to refuse.
    if (const YAML::Node ao = node["ao"]) {
        if (!ao.IsMap() || ao.size() == 0)
            checks.ErrorAt(ao, "'ao' must map channels to values, such as {1: 4.0, 2: raw:0}");
        else
            for (const auto& channel : ao)
                add(channel.second, "ao/" + channel.first.Scalar() + "/set");
    }
    if (safe.commands.empty() && node.IsMap() && node["after_s"])
        checks.ErrorAt(node, "safe_state names no output (do, pins or ao)");
    module.safeState = std::move(safe);
}

}  // namespace

void ReadModulesSection(const YAML::Node& node, ConfigChecks& checks,
                        std::vector<ModuleConfig>& modules) {
    if (!node.IsSequence() || node.size() == 0) {
        checks.ErrorAt(node, "'modules' must be a list of one or more modules");
        return;
    }
    if (node.size() > kMaxModules)
        checks.ErrorAt(node, "at most " + std::to_string(kMaxModules) + " modules");
    // These live across the whole loop, so a repeated value is reported at the later of the two
    // modules.
    std::set<std::string> names, addresses, macs;
    for (const YAML::Node& entry : node) {
        // `modbus_unit` is only allowed here; ReadModbusUnits reads it from the same list.
        if (!checks.KnownKeys(entry, "a module",
                              {"name", "ip", "mac", "modbus_unit", "poll", "safe_state"}))
            continue;
        ModuleConfig module;
        if (auto name = checks.TextOf(entry, "name", true)) {
            // A badly formed name never enters the set, so it gets one message and not a second
            // one about being used twice.
            if (!IsPlainName(*name, 64) || *name == "gateway")
                checks.ErrorAt(entry["name"],
                               "module name must be 1-64 of A-Z a-z 0-9 _ - and not 'gateway'");
            else if (!names.insert(*name).second)
                checks.ErrorAt(entry["name"], "module name '" + *name + "' is used twice");
            module.name = *name;
        }
        const bool hasIp = static_cast<bool>(entry["ip"]), hasMac = static_cast<bool>(entry["mac"]);
        if (!hasIp && !hasMac) checks.ErrorAt(entry, "a module needs 'ip', 'mac' or both");
        if (auto ip = checks.TextOf(entry, "ip", false)) {
            in_addr parsed{};
            if (inet_pton(AF_INET, ip->c_str(), &parsed) != 1)
                checks.ErrorAt(entry["ip"],
                               "'ip' must be a dotted IPv4 address such as 10.77.0.11");
            else if (!addresses.insert(*ip).second)
                checks.ErrorAt(entry["ip"], "address " + *ip + " is used by two modules");
            module.ip = *ip;
        }
        if (auto mac = checks.TextOf(entry, "mac", false)) {
            // Normalised before the set sees it; an empty text means that the parser refused it.
            module.mac = NormalMac(*mac);
            if (module.mac.empty())
                checks.ErrorAt(
                    entry["mac"],
                    "'mac' must be six hex pairs joined by - or :, such as 02-11-22-33-44-01");
            else if (!macs.insert(module.mac).second)
                checks.ErrorAt(entry["mac"],
                               "hardware address " + module.mac + " is used by two modules");
        }
        if (!entry["poll"])
            checks.ErrorAt(entry, "missing key 'poll'");
        else
            ReadPollSection(entry["poll"], checks, module);
        // Must stay after ReadPollSection: with no polls in `module` yet, its outputs would count
        // as not polled.
        if (entry["safe_state"]) ReadSafeState(checks, entry["safe_state"], module);
        modules.push_back(std::move(module));
    }
}

}  // namespace qmgw
