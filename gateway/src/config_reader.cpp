/*
 * Turns the YAML configuration into a Config and a list of its problems. ReadConfigFile loads the
 * file and hands its text to ReadConfigText, where one Reader walks the tree from the top level
 * down to the broker, the modules and their polls. A problem is added to the Reader's list with
 * its position and the walk goes on, so one run can report several. Refused values may still be
 * stored in the Config, which is therefore usable only when the list of errors is empty.
 */
#include "config_reader.h"

#include <arpa/inet.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "hostnet/address_text.h"

namespace qmgw {
namespace {

// A longer list adds an error, but its modules are still read, so that their own problems are
// reported too.
constexpr std::size_t kMaxModules = 1024;

// Leaves out '/', '+' and '#', so an accepted name is exactly one MQTT topic level. The lambda
// takes unsigned char because isalnum is undefined for negative values.
bool IsPlainName(const std::string& text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// A MAC address with dashes or colons, either case, read by the tools' one
// parser; gives the library's form (upper case, dashes) or an empty text
// when it is no MAC address.
std::string NormalMac(const std::string& text) {
    const std::optional<hostnet::MacBytes> mac = hostnet::parseMac(text);
    return mac ? hostnet::macText(*mac) : "";
}

// "plant/line1" passes; "/plant", "plant/" and "a//b" are refused, since each would make an empty
// topic level.
bool IsTopicPrefix(const std::string& text) {
    if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/')
        return false;
    if (text.find("//") != std::string::npos) return false;
    // Allows printable ASCII without the two MQTT wildcards. Through the unsigned parameter the
    // bytes of UTF-8 letters count as 0x80 and above, so they are refused too.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > ' ' && c != '+' && c != '#' && c < 0x7F; });
}

// Holds the file's path and the errors of one reading. The value helpers return nullopt both for
// an absent key and for a refused value, but add an error for the second, so callers simply keep
// their default and go on.
class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {
        const std::size_t slash = path_.rfind('/');
        // Keeps the slash, so that a name can be appended directly: "conf/gw.yaml" gives "conf/".
        // A path without a slash gives an empty folder, and names are then relative to the working
        // directory.
        folder_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    }

    // Moves the list out, so it is to be called once, after the walk.
    std::vector<std::string> TakeErrors() { return std::move(errors_); }

    void Error(const YAML::Mark& mark, const std::string& message) {
        std::ostringstream line;
        line << path_ << ':' << (mark.line >= 0 ? mark.line + 1 : 1) << ':'
             << (mark.column >= 0 ? mark.column + 1 : 1) << ": " << message;
        errors_.push_back(line.str());
    }
    void Error(const YAML::Node& node, const std::string& message) { Error(node.Mark(), message); }

    // A mapping whose keys all come from `known`; other keys are errors (a
    // typo must not silently fall back to a default).
    bool Map(const YAML::Node& node, const std::string& what,
             std::initializer_list<const char*> known) {
        // False means only that the node is no mapping and cannot be looked into. Unknown keys are
        // reported but still give true, so the known keys beside them are checked in the same run.
        if (!node.IsMap()) {
            Error(node, what + " must be a mapping of keys to values");
            return false;
        }
        for (const auto& entry : node) {
            const std::string key = entry.first.Scalar();
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
                std::string list;
                for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
                Error(entry.first,
                      "unknown key '" + key + "' in " + what + " (known: " + list + ")");
            }
        }
        return true;
    }

    std::optional<std::string> Text(const YAML::Node& map, const char* key, bool required) {
        const YAML::Node node = map[key];
        if (!node) {
            // An absent key has no position of its own, so the error points at the mapping that
            // should hold it.
            if (required) Error(map, std::string("missing key '") + key + "'");
            return std::nullopt;
        }
        // A key with nothing after it is a YAML null, not a scalar, so it ends here even when the
        // key is optional.
        if (!node.IsScalar()) {
            Error(node, std::string("'") + key + "' must be a single value");
            return std::nullopt;
        }
        return node.Scalar();
    }

    // The limits are inclusive, and an absent key is no error here; a caller that needs the key
    // has to test for it itself.
    std::optional<int> Int(const YAML::Node& map, const char* key, long min, long max) {
        const YAML::Node node = map[key];
        if (!node) return std::nullopt;
        long value = 0;
        std::size_t used = 0;
        bool ok = node.IsScalar() && !node.Scalar().empty();
        if (ok) {
            // stol throws when there are no digits and when the number does not fit a long; both
            // end in the range message below.
            try {
                value = std::stol(node.Scalar(), &used, 10);
                // stol stops at the first character that it cannot use, so the whole text must
                // have been read: "10s" gives 10 with 2 of 3 characters used and is refused.
                ok = used == node.Scalar().size();
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok || value < min || value > max) {
            Error(node, std::string("'") + key + "' must be a whole number from " +
                            std::to_string(min) + " to " + std::to_string(max));
            return std::nullopt;
        }
        // The limits passed in this file go up to 86400000 at most, so the value fits an int.
        return static_cast<int>(value);
    }

    std::optional<bool> Bool(const YAML::Node& map, const char* key) {
        const YAML::Node node = map[key];
        if (!node) return std::nullopt;
        const std::string text = node.IsScalar() ? node.Scalar() : "";
        // Compares the text itself, so other YAML spellings such as "yes", "on" or "True" are
        // refused.
        if (text == "true") return true;
        if (text == "false") return false;
        Error(node, std::string("'") + key + "' must be true or false");
        return std::nullopt;
    }

    // A file the gateway must be able to read; relative names are taken from
    // the configuration file's folder.
    std::optional<std::string> ReadableFile(const YAML::Node& map, const char* key, bool required) {
        auto name = Text(map, key, required);
        if (!name) return std::nullopt;
        std::string path = *name;
        if (!path.empty() && path.front() != '/') path = folder_ + path;
        // Opening the file is the test. The stream closes on return, and whoever needs the
        // contents opens the path again.
        std::ifstream file(path);
        if (path.empty() || !file) {
            Error(map[key], std::string("cannot read ") + key + " '" + path +
                                "': " + std::strerror(errno ? errno : ENOENT));
            return std::nullopt;
        }
        return path;
    }

    // Two steps depend on their order: the user name is read before the password file, which needs
    // it, and the TLS section before the port, whose default it changes.
    void ReadBroker(const YAML::Node& node, BrokerConfig& broker) {
        if (!Map(node, "broker",
                 {"host", "port", "client_id", "keepalive", "mqtt_version", "username",
                  "password_file", "tls", "reconnect_delay_max"}))
            return;
        if (auto host = Text(node, "host", true)) {
            if (host->empty() || host->size() > 253)
                Error(node["host"], "'host' must be a host name or address");
            broker.host = *host;
        }
        if (auto id = Text(node, "client_id", false)) {
            if (!IsPlainName(*id, 64))
                Error(node["client_id"],
                      "'client_id' must be 1-64 of A-Z a-z 0-9 _ - (it is part of a topic)");
            broker.clientId = *id;
        }
        if (auto keepalive = Int(node, "keepalive", 5, 3600)) broker.keepaliveSeconds = *keepalive;
        if (auto delay = Int(node, "reconnect_delay_max", 1, 3600))
            broker.reconnectDelayMaxSeconds = *delay;
        // Read as text because 3.1.1 is not a number. The 4 stored for it is the protocol level
        // that MQTT 3.1.1 uses on the wire.
        if (auto version = Text(node, "mqtt_version", false)) {
            if (*version == "3.1.1")
                broker.mqttVersion = 4;
            else if (*version == "5")
                broker.mqttVersion = 5;
            else
                Error(node["mqtt_version"], "'mqtt_version' must be \"3.1.1\" or \"5\"");
        }
        if (auto user = Text(node, "username", false)) {
            if (user->empty()) Error(node["username"], "'username' must not be empty");
            broker.username = *user;
        }
        if (node["password_file"]) {
            // Works only because the user name has been stored above; the password is read all the
            // same, so problems with its file show up in the same run.
            if (broker.username.empty())
                Error(node["password_file"], "'password_file' needs a 'username'");
            if (auto path = ReadableFile(node, "password_file", true))
                ReadPassword(node["password_file"], *path, broker);
        }
        if (const YAML::Node tls = node["tls"]) {
            if (Map(tls, "broker.tls", {"ca_file", "cert_file", "key_file"})) {
                TlsConfig config;
                if (auto ca = ReadableFile(tls, "ca_file", true)) config.caFile = *ca;
                if (tls["cert_file"] || tls["key_file"]) {
                    if (!tls["cert_file"] || !tls["key_file"])
                        Error(tls, "'cert_file' and 'key_file' go together: give both or neither");
                    // Not marked as required, because a missing partner has just been reported and
                    // would otherwise be reported twice.
                    if (auto cert = ReadableFile(tls, "cert_file", false)) config.certFile = *cert;
                    if (auto key = ReadableFile(tls, "key_file", false)) config.keyFile = *key;
                }
                broker.tls = config;
                // The usual port for MQTT over TLS, as a default only.
                broker.port = 8883;
            }
        }
        // Has to stay after the TLS section, so that a port written in the file wins: with "tls"
        // and port 1884 the result is 1884, without a port it is 8883.
        if (auto port = Int(node, "port", 1, 65535)) broker.port = *port;
    }

    void ReadPassword(const YAML::Node& where, const std::string& path, BrokerConfig& broker) {
        std::ifstream file(path, std::ios::binary);
        std::string password;
        std::getline(file, password);
        // getline removes the line feed only; a file with CRLF line ends would otherwise add a
        // carriage return to the password. Blanks are kept as part of it.
        if (!password.empty() && password.back() == '\r') password.pop_back();
        // The message names the file, never its contents.
        if (password.empty())
            Error(where, "password file '" + path + "' is empty (the password is its first line)");
        broker.password = password;
    }

    void ReadPoll(const YAML::Node& node, ModuleConfig& module) {
        if (!Map(node, "poll", {"ai", "ao", "di", "do", "pins"})) return;
        // Goes through the kinds in the order of kAllReadingKinds, not of the file, so `polls`
        // comes out in one fixed order with at most one entry per kind.
        for (ReadingKind kind : kAllReadingKinds) {
            const YAML::Node entry = node[KindKey(kind)];
            if (!entry) continue;
            const bool analogInputs = kind == ReadingKind::AnalogInputs;
            const std::string what = std::string("poll.") + KindKey(kind);
            // A deadband belongs to the analog inputs alone; under another kind it is reported as
            // an unknown key.
            if (analogInputs ? !Map(entry, what, {"interval_ms", "deadband"})
                             : !Map(entry, what, {"interval_ms"}))
                continue;
            // The 1000 ms is only a filler: a missing or refused interval is an error, so an
            // accepted configuration holds the interval from the file.
            PollConfig poll{kind, 1000, std::nullopt};
            if (!entry["interval_ms"]) Error(entry, "missing key 'interval_ms'");
            if (auto interval = Int(entry, "interval_ms", 10, 86400000))
                poll.intervalMs = *interval;
            if (analogInputs) poll.deadband = Int(entry, "deadband", 0, 65535);
            module.polls.push_back(poll);
        }
        // Meant for an empty mapping. One that has only unknown keys has a size above 0 and was
        // already reported by Map.
        if (node.size() == 0) Error(node, "'poll' names nothing to read (ai, ao, di, do, pins)");
    }

    void ReadModules(const YAML::Node& node, std::vector<ModuleConfig>& modules) {
        if (!node.IsSequence() || node.size() == 0) {
            Error(node, "'modules' must be a list of one or more modules");
            return;
        }
        if (node.size() > kMaxModules)
            Error(node, "at most " + std::to_string(kMaxModules) + " modules");
        // `addresses` holds IP and hardware addresses together; their written forms differ, so one
        // cannot be taken for the other.
        std::set<std::string> names, addresses;
        for (const YAML::Node& entry : node) {
            if (!Map(entry, "a module", {"name", "ip", "mac", "poll"})) continue;
            ModuleConfig module;
            if (auto name = Text(entry, "name", true)) {
                // The branches form a chain, so a name that breaks the rules is not entered in the
                // set and gives no second error as a duplicate.
                if (!IsPlainName(*name, 64) || *name == "gateway")
                    Error(entry["name"],
                          "module name must be 1-64 of A-Z a-z 0-9 _ - and not 'gateway'");
                else if (!names.insert(*name).second)
                    Error(entry["name"], "module name '" + *name + "' is used twice");
                module.name = *name;
            }
            const bool hasIp = static_cast<bool>(entry["ip"]),
                       hasMac = static_cast<bool>(entry["mac"]);
            // Equal means both given or both missing, and either is wrong.
            if (hasIp == hasMac) Error(entry, "a module needs exactly one of 'ip' and 'mac'");
            if (auto ip = Text(entry, "ip", false)) {
                in_addr parsed{};
                // inet_pton wants all four parts, so a short form such as "10.77" is refused.
                if (inet_pton(AF_INET, ip->c_str(), &parsed) != 1)
                    Error(entry["ip"], "'ip' must be a dotted IPv4 address such as 10.77.0.11");
                else if (!addresses.insert(*ip).second)
                    Error(entry["ip"], "address " + *ip + " is used by two modules");
                module.ip = *ip;
            }
            if (auto mac = Text(entry, "mac", false)) {
                // Brought to one form before the duplicate test: "02:11:22:33:44:ab" and
                // "02-11-22-33-44-AB" count as the same address.
                module.mac = NormalMac(*mac);
                if (module.mac.empty())
                    Error(
                        entry["mac"],
                        "'mac' must be six hex pairs joined by - or :, such as 02-11-22-33-44-01");
                else if (!addresses.insert(module.mac).second)
                    Error(entry["mac"],
                          "hardware address " + module.mac + " is used by two modules");
            }
            if (!entry["poll"])
                Error(entry, "missing key 'poll'");
            else
                ReadPoll(entry["poll"], module);
            modules.push_back(std::move(module));
        }
    }

    void ReadTop(const YAML::Node& root, Config& config) {
        // A file with nothing in it, or only comments, arrives here as a null node. The default
        // mark then places the error at 1:1.
        if (!root || root.IsNull()) {
            Error(YAML::Mark(), "the file is empty");
            return;
        }
        if (!Map(
                root, "the file",
                {"broker", "topic_prefix", "offline_after", "home_assistant_discovery", "modules"}))
            return;
        if (!root["broker"])
            Error(root, "missing key 'broker'");
        else
            ReadBroker(root["broker"], config.broker);
        // An absent key leaves the member as Config sets it up; the same holds for the two
        // optional keys below.
        if (auto prefix = Text(root, "topic_prefix", false)) {
            if (!IsTopicPrefix(*prefix))
                Error(root["topic_prefix"],
                      "'topic_prefix' must be topic levels without + # blanks or empty levels");
            config.topicPrefix = *prefix;
        }
        if (auto count = Int(root, "offline_after", 1, 1000)) config.offlineAfter = *count;
        if (auto discovery = Bool(root, "home_assistant_discovery"))
            config.homeAssistantDiscovery = *discovery;
        if (!root["modules"])
            Error(root, "missing key 'modules'");
        else
            ReadModules(root["modules"], config.modules);
    }

  private:
    std::string path_;
    std::string folder_;
    std::vector<std::string> errors_;
};

}  // namespace

// `path` is not opened here; it serves for the messages and as the base of relative file names.
ConfigResult ReadConfigText(const std::string& text, const std::string& path) {
    ConfigResult result;
    Reader reader(path);
    try {
        const YAML::Node root = YAML::Load(text);
        reader.ReadTop(root, result.config);
    } catch (const YAML::Exception& error) {
        // A syntax error is thrown by YAML::Load before the walk starts, so it is then the only
        // error reported.
        reader.Error(error.mark, error.msg);
    }
    result.errors = reader.TakeErrors();
    return result;
}

ConfigResult ReadConfigFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ConfigResult result;
        // Uses the position 1:1 so that this line has the same FILE:LINE:COLUMN form as the
        // others.
        result.errors.push_back(
            path + ":1:1: cannot read the configuration file: " + std::strerror(errno));
        return result;
    }
    std::ostringstream text;
    // An empty file gives empty text, which ReadTop then reports.
    text << file.rdbuf();
    return ReadConfigText(text.str(), path);
}

}  // namespace qmgw
