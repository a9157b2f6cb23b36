/*
 * Reads the Modbus server's settings and gives the modules their unit numbers, in two separate
 * passes. ReadModbusSection takes the listen address first, because the default allow list is made
 * from it. ReadModbusUnits then goes through the modules list and fills the units of the same
 * config. The address parsers only return an unset value for bad text; the functions that call
 * them report it at the right node.
 */
#include "core/config_reader_modbus.h"

#include <arpa/inet.h>

#include <map>

namespace qmgw {
namespace {

std::optional<std::uint32_t> Ipv4(const std::string& text) {
    in_addr parsed{};
    // inet_pton takes only four decimal parts, so host names and short forms such as "10.1" are
    // refused.
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return std::nullopt;
    return ntohl(parsed.s_addr);
}

// "10.1.0.0/24" or a single address.
std::optional<Ipv4Network> Network(const std::string& text) {
    const std::size_t slash = text.find('/');
    // Without a slash the count is npos, and substr takes the whole text as the address.
    const auto address = Ipv4(text.substr(0, slash));
    if (!address) return std::nullopt;
    Ipv4Network network{*address, 32};
    if (slash == std::string::npos) return network;
    const std::string bits = text.substr(slash + 1);
    // At most two digits get through, so stoi can neither throw nor overflow; 33 to 99 are refused
    // after it.
    if (bits.empty() || bits.size() > 2 ||
        bits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    network.prefix = std::stoi(bits);
    if (network.prefix > 32) return std::nullopt;
    return network;
}

void ReadListen(const YAML::Node& node, ConfigChecks& checks, ModbusConfig& modbus) {
    const auto text = checks.TextOf(node, "listen", false);
    if (!text) return;
    const std::size_t colon = text->rfind(':');
    const std::string port = colon == std::string::npos ? "" : text->substr(colon + 1);
    // The digit and length tests come first so that stol never sees text it would throw on; 99999
    // passes them and fails the range.
    const bool portOk = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos &&
                        std::stol(port) >= 1 && std::stol(port) <= 65535;
    if (!portOk || !Ipv4(text->substr(0, colon))) {
        checks.ErrorAt(node["listen"],
                       "'listen' must be an IPv4 address and a port, such as 127.0.0.1:1502");
        return;
    }
    // Stored only when both parts are good, so listenAddress stays an address that Ipv4 can parse.
    // ReadModbusSection relies on this when it uses the result without a test.
    modbus.listenAddress = text->substr(0, colon);
    modbus.listenPort = static_cast<int>(std::stol(port));
}

void ReadAllow(const YAML::Node& node, ConfigChecks& checks, ModbusConfig& modbus) {
    const YAML::Node allow = node["allow"];
    if (!allow) return;
    const char* form = "'allow' must be a list of IPv4 networks such as [10.1.0.0/24, 10.1.2.7]";
    // An empty list is an error rather than a way to admit nobody or everybody.
    if (!allow.IsSequence() || allow.size() == 0 || allow.size() > 256) {
        checks.ErrorAt(allow, form);
        return;
    }
    for (const YAML::Node& entry : allow) {
        // A bad entry is reported on its own and the rest are still read.
        const auto network = entry.IsScalar() ? Network(entry.Scalar()) : std::nullopt;
        if (!network)
            checks.ErrorAt(entry, form);
        else
            modbus.allow.push_back(*network);
    }
}

}  // namespace

void ReadModbusSection(const YAML::Node& node, ConfigChecks& checks, ModbusConfig& modbus) {
    if (node.IsNull()) {
        // A bare "modbus:" keeps the defaults, but the allow list must still be made from the
        // listen address. The default address must therefore be a valid IPv4 one, as the result of
        // Ipv4 is used directly.
        modbus.allow = {Ipv4Network{*Ipv4(modbus.listenAddress), 32}};
        return;
    }
    if (!checks.KnownKeys(node, "modbus",
                          {"listen", "allow", "writable", "max_connections", "idle_timeout_s",
                           "float_word_order", "offline"}))
        return;
    ReadListen(node, checks, modbus);
    ReadAllow(node, checks, modbus);
    // Without an allow list only the gateway's own address may ask (a client
    // on the same machine when it listens on loopback).
    if (!node["allow"]) modbus.allow = {Ipv4Network{*Ipv4(modbus.listenAddress), 32}};
    if (auto writable = checks.BoolOf(node, "writable")) modbus.writable = *writable;
    if (auto most = checks.IntOf(node, "max_connections", 1, kModbusMaxConnections))
        modbus.maxConnections = *most;
    if (auto idle = checks.IntOf(node, "idle_timeout_s", 1, 86400))
        modbus.idleTimeoutSeconds = *idle;
    if (auto order = checks.TextOf(node, "float_word_order", false)) {
        if (*order == "abcd")
            modbus.wordOrder = ModbusConfig::WordOrder::Abcd;
        else if (*order == "cdab")
            modbus.wordOrder = ModbusConfig::WordOrder::Cdab;
        else
            checks.ErrorAt(node["float_word_order"], "'float_word_order' must be abcd or cdab");
    }
    if (auto offline = checks.TextOf(node, "offline", false)) {
        if (*offline == "exception")
            modbus.offline = ModbusConfig::Offline::Exception;
        else if (*offline == "last_value")
            modbus.offline = ModbusConfig::Offline::LastValue;
        else
            checks.ErrorAt(node["offline"], "'offline' must be exception or last_value");
    }
}

void ReadModbusUnits(const YAML::Node& modules, ConfigChecks& checks, ModbusConfig* modbus) {
    if (!modules.IsSequence()) return;
    // The number a module has or would get. unit starts as the place in the list and is replaced
    // by a configured modbus_unit, which sets given; at is the node that errors point to.
    struct Entry {
        std::string name;
        int unit;
        bool given;
        YAML::Node at;
    };
    std::vector<Entry> entries;
    int place = 0;
    for (const YAML::Node& module : modules) {
        // Counted before any entry is skipped, so a faulty one does not shift the numbers of those
        // after it.
        ++place;
        if (!module.IsMap()) continue;
        const YAML::Node name = module["name"];
        Entry entry{name && name.IsScalar() ? name.Scalar() : "", place, false, module};
        if (module["modbus_unit"]) {
            const auto unit = checks.IntOf(module, "modbus_unit", 1, kModbusHighestUnit);
            // IntOf has reported the value; the module is left out rather than given its place as
            // a unit it did not ask for.
            if (!unit) continue;
            entry = Entry{entry.name, *unit, true, module["modbus_unit"]};
        }
        entries.push_back(entry);
    }
    if (!modbus) return;
    // Holds pointers into entries, which must not grow from here on.
    std::map<int, const Entry*> taken;
    // Configured units are claimed before any place is used, so a clash is found whichever module
    // comes first in the list.
    for (const Entry& entry : entries)
        if (entry.given && !taken.emplace(entry.unit, &entry).second)
            checks.ErrorAt(entry.at,
                           "modbus_unit " + std::to_string(entry.unit) + " is used by two modules");
    for (const Entry& entry : entries) {
        if (entry.given) {
            modbus->units[entry.name] = entry.unit;
            continue;
        }
        if (entry.unit > kModbusHighestUnit) {
            checks.ErrorAt(entry.at, "module " + std::to_string(entry.unit) +
                                         " of the list needs a 'modbus_unit' (units 1-247)");
            continue;
        }
        // Places differ from one another, so only a configured unit can clash. If the first module
        // names none and the second has modbus_unit 1, the error points to that modbus_unit, the
        // line that can be changed.
        const auto clash = taken.find(entry.unit);
        if (clash != taken.end())
            checks.ErrorAt(clash->second->at, "modbus_unit " + std::to_string(entry.unit) +
                                                  " is the unit of module '" + entry.name +
                                                  "' (its place in the list, as it names none)");
        // The map is keyed by name, so a later module of the same name replaces the number of an
        // earlier one.
        modbus->units[entry.name] = entry.unit;
    }
}

}  // namespace qmgw
