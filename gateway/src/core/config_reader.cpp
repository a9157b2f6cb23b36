#include "core/config_reader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "core/commands.h"
#include "core/config_reader_modbus.h"
#include "core/config_reader_web.h"
#include "core/home_assistant_classes.h"
#include "core/number_text.h"
#include "core/reading_kinds.h"
#include "hostnet/address_text.h"

namespace qmgw {
namespace {

constexpr std::size_t kMaxModules = 1024;
constexpr std::size_t kMaxPasswordFile = 1024;
constexpr std::size_t kMaxConfigFile = 4 * 1024 * 1024;

// Reads a whole regular file of at most `limit` bytes. Never blocks on a
// FIFO or a device, and never reads more than the limit. False with `error`
// set when the file is none of that; `error` never holds the file's text.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& text,
                     std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (static_cast<std::size_t>(info.st_size) > limit) {
        error = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > limit) {
            error = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return ok;
}

// The folder that relative names in the file at `path` are taken from: that
// of the file itself, after symbolic links.
std::string FolderOf(const std::string& path) {
    char real[PATH_MAX];
    const std::string resolved = realpath(path.c_str(), real) ? std::string(real) : path;
    const std::size_t slash = resolved.rfind('/');
    return slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
}

std::string DefaultClientId() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "qm-gateway";
    std::string id = "qm-gateway-";
    for (const char* c = host; *c; ++c)
        id += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-') ? *c : '-';
    return id.substr(0, 64);
}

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

// Well-formed UTF-8 (names and units end up in JSON).
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

bool IsTopicPrefix(const std::string& text) {
    // '$' starts the broker's own topics ($SYS) and shared subscriptions ($share).
    if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/' ||
        text.front() == '$')
        return false;
    if (text.find("//") != std::string::npos) return false;
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > ' ' && c != '+' && c != '#' && c < 0x7F; });
}

class Reader : public ConfigChecks {
  public:
    explicit Reader(std::string path) : path_(std::move(path)), folder_(FolderOf(path_)) {}

    // The checks for the sections read in files of their own.
    void ErrorAt(const YAML::Node& node, const std::string& message) override {
        Error(node, message);
    }
    bool KnownKeys(const YAML::Node& node, const std::string& what,
                   const std::vector<const char*>& known) override {
        return Map(node, what, known);
    }
    std::optional<std::string> TextOf(const YAML::Node& map, const char* key,
                                      bool required) override {
        return Text(map, key, required);
    }
    std::optional<int> IntOf(const YAML::Node& map, const char* key, long min, long max) override {
        return Int(map, key, min, max);
    }
    std::optional<bool> BoolOf(const YAML::Node& map, const char* key) override {
        return Bool(map, key);
    }
    std::optional<std::string> FileOf(const YAML::Node& map, const char* key, bool required,
                                      std::size_t limit, std::string* contents) override {
        return ReadableFile(map, key, required, limit, contents);
    }

    std::vector<std::string> TakeErrors() { return std::move(errors_); }

    void Error(const YAML::Mark& mark, const std::string& message) {
        std::ostringstream line;
        line << path_ << ':' << (mark.line >= 0 ? mark.line + 1 : 1) << ':'
             << (mark.column >= 0 ? mark.column + 1 : 1) << ": " << message;
        errors_.push_back(line.str());
    }
    void Error(const YAML::Node& node, const std::string& message) { Error(node.Mark(), message); }

    static std::string Position(const YAML::Mark& mark) {
        return std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
    }

    // A mapping whose keys all come from `known`, each at most once; other
    // keys are errors (a typo must not silently fall back to a default, and
    // of a key given twice the reader would see only the first).
    bool Map(const YAML::Node& node, const std::string& what, const std::vector<const char*>& known,
             bool top = false) {
        if (!node.IsMap()) {
            Error(node, what + " must be a mapping of keys to values");
            return false;
        }
        const auto isKnown = [&](const std::string& key) {
            return std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; });
        };
        // A file without a single known key is no configuration at all (a
        // password file given by mistake, say): its keys are not repeated.
        if (top && std::none_of(node.begin(), node.end(), [&](const auto& entry) {
                return entry.first.IsScalar() && isKnown(entry.first.Scalar());
            })) {
            Error(node,
                  "none of the keys is one of a qm-gateway configuration (broker, modules, "
                  "...): is this the right file?");
            return false;
        }
        std::map<std::string, YAML::Mark> seen;
        for (const auto& entry : node) {
            const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "";
            if (!isKnown(key)) {
                std::string list;
                for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
                const bool plain = IsPlainName(key, 64);
                Error(entry.first,
                      (plain ? "unknown key '" + key + "'" : std::string("a key")) + " in " + what +
                          (plain ? "" : " that is none of those known") + " (known: " + list + ")");
                continue;
            }
            const auto first = seen.emplace(key, entry.first.Mark());
            if (!first.second)
                Error(entry.first, "key '" + key + "' given twice in " + what + " (first at line " +
                                       Position(first.first->second) + ")");
        }
        return true;
    }

    std::optional<std::string> Text(const YAML::Node& map, const char* key, bool required) {
        const YAML::Node node = map[key];
        if (!node) {
            if (required) Error(map, std::string("missing key '") + key + "'");
            return std::nullopt;
        }
        if (!node.IsScalar()) {
            Error(node, std::string("'") + key + "' must be a single value");
            return std::nullopt;
        }
        return node.Scalar();
    }

    std::optional<int> Int(const YAML::Node& map, const char* key, long min, long max) {
        const YAML::Node node = map[key];
        if (!node) return std::nullopt;
        long value = 0;
        std::size_t used = 0;
        bool ok = node.IsScalar() && !node.Scalar().empty();
        if (ok) {
            try {
                value = std::stol(node.Scalar(), &used, 10);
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
        return static_cast<int>(value);
    }

    std::optional<bool> Bool(const YAML::Node& map, const char* key) {
        const YAML::Node node = map[key];
        if (!node) return std::nullopt;
        const std::string text = node.IsScalar() ? node.Scalar() : "";
        if (text == "true") return true;
        if (text == "false") return false;
        Error(node, std::string("'") + key + "' must be true or false");
        return std::nullopt;
    }

    // A regular file the gateway must be able to read, of at most `limit`
    // bytes, with its contents; relative names are taken from the
    // configuration file's folder. Messages name the file, never its text.
    std::optional<std::string> ReadableFile(const YAML::Node& map, const char* key, bool required,
                                            std::size_t limit = 1024 * 1024,
                                            std::string* contents = nullptr) {
        auto name = Text(map, key, required);
        if (!name) return std::nullopt;
        std::string path = *name;
        if (!path.empty() && path.front() != '/') path = folder_ + path;
        std::string text, error = "empty name";
        if (path.empty() || !ReadRegularFile(path, limit, text, error)) {
            Error(map[key], std::string("cannot read ") + key + " '" + path + "': " + error);
            return std::nullopt;
        }
        if (contents) *contents = std::move(text);
        return path;
    }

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
            if (broker.username.empty())
                Error(node["password_file"], "'password_file' needs a 'username'");
            std::string contents;
            if (auto path = ReadableFile(node, "password_file", true, kMaxPasswordFile, &contents))
                ReadPassword(node["password_file"], *path, contents, broker);
        }
        if (const YAML::Node tls = node["tls"]) {
            if (Map(tls, "broker.tls", {"ca_file", "cert_file", "key_file"})) {
                TlsConfig config;
                if (auto ca = ReadableFile(tls, "ca_file", true)) config.caFile = *ca;
                if (tls["cert_file"] || tls["key_file"]) {
                    if (!tls["cert_file"] || !tls["key_file"])
                        Error(tls, "'cert_file' and 'key_file' go together: give both or neither");
                    if (auto cert = ReadableFile(tls, "cert_file", false)) config.certFile = *cert;
                    if (auto key = ReadableFile(tls, "key_file", false)) config.keyFile = *key;
                }
                broker.tls = config;
                broker.port = 8883;
            }
        }
        if (auto port = Int(node, "port", 1, 65535)) broker.port = *port;
    }

    void ReadPassword(const YAML::Node& where, const std::string& path, const std::string& contents,
                      BrokerConfig& broker) {
        std::string password = contents.substr(0, contents.find('\n'));
        if (!password.empty() && password.back() == '\r') password.pop_back();
        // The message names the file, never its contents.
        if (password.empty())
            Error(where, "password file '" + path + "' is empty (the password is its first line)");
        broker.password = password;
    }

    // A number of any form YAML writes (1, -2.5, 1e3); an error otherwise.
    std::optional<double> Number(const YAML::Node& node, const std::string& what) {
        if (node.IsScalar())
            if (const auto value = DecimalNumber(node.Scalar())) return value;
        Error(node, what + " must be a number");
        return std::nullopt;
    }

    // [low, high]: two numbers.
    bool Pair(const YAML::Node& map, const char* key, double& low, double& high) {
        const YAML::Node node = map[key];
        if (!node) {
            Error(map, std::string("missing key '") + key + "'");
            return false;
        }
        if (!node.IsSequence() || node.size() != 2) {
            Error(node,
                  std::string("'") + key + "' must be a list of two numbers, such as [0, 4095]");
            return false;
        }
        const auto a = Number(node[0], std::string("'") + key + "'");
        const auto b = Number(node[1], std::string("'") + key + "'");
        if (!a || !b) return false;
        low = *a;
        high = *b;
        return true;
    }

    // scale: {raw: [r1, r2], value: [v1, v2]}
    std::optional<Scaling> ReadScale(const YAML::Node& node) {
        if (!Map(node, "scale", {"raw", "value"})) return std::nullopt;
        Scaling scaling;
        const bool raw = Pair(node, "raw", scaling.rawLow, scaling.rawHigh);
        const bool value = Pair(node, "value", scaling.valueLow, scaling.valueHigh);
        if (!raw || !value) return std::nullopt;
        for (double code : {scaling.rawLow, scaling.rawHigh})
            if (code != std::floor(code) || code < -32768 || code > 65535) {
                Error(node["raw"], "'raw' must be two whole codes from -32768 to 65535");
                return std::nullopt;
            }
        if (scaling.rawLow == scaling.rawHigh) {
            Error(node["raw"], "the two raw points of 'scale' must differ");
            return std::nullopt;
        }
        if (scaling.valueLow == scaling.valueHigh) {
            Error(node["value"], "the two values of 'scale' must differ");
            return std::nullopt;
        }
        return scaling;
    }

    // Names and units end up in topics' payloads and in Home Assistant: one
    // line of printable text.
    std::optional<std::string> Label(const YAML::Node& map, const char* key, std::size_t max) {
        auto text = Text(map, key, false);
        if (!text) return std::nullopt;
        const bool printable = IsUtf8(*text) && std::all_of(text->begin(), text->end(), [](char c) {
                                   return static_cast<unsigned char>(c) >= ' ' && c != 0x7F;
                               });
        if (text->empty() || text->size() > max || !printable) {
            Error(map[key], std::string("'") + key + "' must be 1-" + std::to_string(max) +
                                " bytes of one line of text");
            return std::nullopt;
        }
        return text;
    }

    // One channel of a reading: `analog` channels take units, a scaling and
    // Home Assistant's classes; digital ones a name and a device class.
    void ReadChannel(const YAML::Node& node, const std::string& what, const KindDescriptor& kind,
                     int channel, ChannelConfig& config, bool inline_ = false) {
        const bool analog = kind.shape == ValueShape::Analog;
        const bool output = IsOutput(kind, channel);
        if (!inline_) {
            const bool ok =
                analog
                    ? (output ? Map(node, what,
                                    {"name", "unit", "scale", "decimals", "device_class", "signed"})
                              : Map(node, what,
                                    {"name", "unit", "scale", "decimals", "device_class",
                                     "state_class"}))
                    : Map(node, what, {"name", "device_class"});
            if (!ok) return;
        }
        if (auto name = Label(node, "name", 64)) config.name = *name;
        if (analog) {
            if (auto unit = Label(node, "unit", 16)) config.unit = *unit;
            if (node["scale"]) config.scaling = ReadScale(node["scale"]);
            if (node["decimals"]) {
                if (!node["scale"]) Error(node["decimals"], "'decimals' needs a 'scale'");
                if (auto decimals = Int(node, "decimals", 0, 6)) config.decimals = *decimals;
            }
            if (output) CheckOutputCodes(node, kind, config);
        }
        if (auto deviceClass = Text(node, "device_class", false)) {
            config.deviceClass = *deviceClass;
            const YAML::Node at = node["device_class"];
            if (analog) {
                const AnalogDeviceClass* known = FindAnalogDeviceClass(*deviceClass);
                std::vector<const char*> names;
                for (const AnalogDeviceClass& c : AnalogDeviceClasses()) names.push_back(c.name);
                if (!known) {
                    Error(at, "unknown device_class '" + *deviceClass + "' of an analog channel (" +
                                  Joined(names) + ")");
                } else if (config.unit.empty() ? !known->unitOptional
                                               : !Listed(known->units, config.unit)) {
                    Error(node["unit"] ? node["unit"] : at,
                          "device_class '" + *deviceClass + "' takes the unit " +
                              (known->units.empty() ? std::string("none")
                                                    : Joined(known->units) +
                                                          (known->unitOptional ? " or none" : "")) +
                              (config.unit.empty() ? ", and 'unit' is missing"
                                                   : ", not '" + config.unit + "'"));
                }
            } else {
                const auto& names = output ? SwitchDeviceClasses() : BinarySensorDeviceClasses();
                if (!Listed(names, *deviceClass))
                    Error(at, "unknown device_class '" + *deviceClass + "' of a digital " +
                                  (output ? "output" : "input") + " (" + Joined(names) + ")");
            }
        }
        if (auto stateClass = Text(node, "state_class", false)) {
            config.stateClass = *stateClass;
            if (!Listed(SensorStateClasses(), *stateClass))
                Error(node["state_class"], "unknown state_class '" + *stateClass + "' (" +
                                               Joined(SensorStateClasses()) + ")");
            else if (!config.deviceClass.empty() && *stateClass != "measurement")
                Error(node["state_class"], "with a device_class the state_class is 'measurement'");
        }
    }

    // An analog output's codes: signed or not, and a scale whose raw points
    // are codes the channel has (else its values would never be reached).
    void CheckOutputCodes(const YAML::Node& node, const KindDescriptor& kind,
                          ChannelConfig& config) {
        if (auto isSigned = Bool(node, "signed")) config.signedCodes = *isSigned;
        if (!config.scaling) return;
        const CodeRange codes = ChannelCodes(kind, config);
        for (double raw : {config.scaling->rawLow, config.scaling->rawHigh})
            if (raw < codes.low || raw > codes.high) {
                Error(node["scale"]["raw"],
                      "the raw points of 'scale' must be codes of the channel, " +
                          std::to_string(codes.low) + " to " + std::to_string(codes.high) +
                          (config.signedCodes ? "" : " (signed: true takes -2048 to 2047)"));
                config.scaling.reset();
                return;
            }
    }

    // channels: {1: {...}, 3: {...}} (analog) or {in1: {...}, out: {...}} (pins).
    void ReadChannels(const YAML::Node& node, const KindDescriptor& kind, PollConfig& poll) {
        const std::string what = std::string("poll.") + kind.key + ".channels";
        if (!node.IsMap()) {
            Error(node, "'channels' must be a mapping of channels to their settings");
            return;
        }
        poll.channels.resize(static_cast<std::size_t>(kind.channels));
        std::set<int> seen;
        for (const auto& entry : node) {
            const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "";
            int channel = 0;
            for (int i = 1; i <= kind.channels; ++i)
                if (key == ChannelLabel(kind, i)) channel = i;
            if (channel == 0) {
                std::string list;
                for (int i = 1; i <= kind.channels; ++i)
                    list += (i > 1 ? ", " : "") + ChannelLabel(kind, i);
                Error(entry.first, "unknown channel" +
                                       (IsPlainName(key, 16) ? " '" + key + "'" : std::string()) +
                                       " in " + what + " (channels: " + list + ")");
                continue;
            }
            if (!seen.insert(channel).second) {
                Error(entry.first, "channel '" + key + "' given twice in " + what);
                continue;
            }
            ReadChannel(entry.second, what + "." + key, kind, channel,
                        poll.channels[static_cast<std::size_t>(channel - 1)]);
        }
    }

    void ReadPoll(const YAML::Node& node, ModuleConfig& module) {
        std::vector<const char*> keys;
        for (const KindDescriptor& kind : kReadingKinds) keys.push_back(kind.key);
        if (!Map(node, "poll", keys)) return;
        for (const KindDescriptor& kind : kReadingKinds) {
            const YAML::Node entry = node[kind.key];
            if (!entry) continue;
            const std::string what = std::string("poll.") + kind.key;
            const bool deadband = kind.shape == ValueShape::Analog && kind.outputs == 0;
            bool ok = false;
            switch (kind.shape) {
                case ValueShape::Analog:
                    ok = deadband ? Map(entry, what,
                                        {"interval_ms", "deadband", "max_interval_s", "channels"})
                                  : Map(entry, what, {"interval_ms", "channels"});
                    break;
                case ValueShape::State:
                    ok = Map(entry, what, {"interval_ms", "name", "device_class"});
                    break;
                case ValueShape::Labelled:
                    ok = Map(entry, what, {"interval_ms", "channels"});
                    break;
            }
            if (!ok) continue;
            PollConfig poll{kind.kind, 1000, std::nullopt, {}};
            if (!entry["interval_ms"]) Error(entry, "missing key 'interval_ms'");
            if (auto interval = Int(entry, "interval_ms", 10, 86400000))
                poll.intervalMs = *interval;
            if (deadband) {
                poll.deadband = Int(entry, "deadband", 0, 65535);
                poll.maxIntervalS = Int(entry, "max_interval_s", 1, 86400);
                if (poll.maxIntervalS && !poll.deadband)
                    Error(entry["max_interval_s"],
                          "'max_interval_s' needs a 'deadband' (without "
                          "one every reading is published)");
                else if (poll.maxIntervalS &&
                         static_cast<long>(*poll.maxIntervalS) * 1000 < poll.intervalMs)
                    Error(entry["max_interval_s"],
                          "'max_interval_s' must be at least the poll interval");
            }
            if (kind.shape == ValueShape::State) {
                poll.channels.resize(1);
                ReadChannel(entry, what, kind, 1, poll.channels[0], true);
            } else if (entry["channels"]) {
                ReadChannels(entry["channels"], kind, poll);
            }
            module.polls.push_back(poll);
        }
        if (node.size() == 0) Error(node, "'poll' names nothing to read (" + Joined(keys) + ")");
    }

    // safe_state: {after_s: 30, do: 0, pins: 1, ao: {1: 4.0, 2: raw:0}}: each
    // output as its command would set it, checked by the command parser.
    void ReadSafeState(const YAML::Node& node, ModuleConfig& module) {
        if (!Map(node, "safe_state", {"after_s", "do", "pins", "ao"})) return;
        SafeState safe;
        if (!node["after_s"]) Error(node, "missing key 'after_s'");
        if (auto after = Int(node, "after_s", 1, 86400)) safe.afterS = *after;
        const auto add = [&](const YAML::Node& value, const std::string& command) {
            if (!value.IsScalar()) {
                Error(value, "the safe value of " + command + " must be a single value");
                return;
            }
            const ParsedCommand parsed = ParseCommand(module, command, value.Scalar());
            if (parsed.ignored)
                Error(value, "safe_state sets " + command.substr(0, command.find('/')) +
                                 ", which the module does not poll (add it under 'poll')");
            else if (!parsed.command)
                Error(value, "safe_state " + command + ": " + parsed.error);
            else
                safe.commands.emplace_back(command, value.Scalar());
        };
        for (const char* key : {"do", "pins"})
            if (node[key]) add(node[key], std::string(key) + "/set");
        if (const YAML::Node ao = node["ao"]) {
            if (!ao.IsMap() || ao.size() == 0)
                Error(ao, "'ao' must map channels to values, such as {1: 4.0, 2: raw:0}");
            else
                for (const auto& channel : ao)
                    add(channel.second, "ao/" + channel.first.Scalar() + "/set");
        }
        if (safe.commands.empty() && node.IsMap() && node["after_s"])
            Error(node, "safe_state names no output (do, pins or ao)");
        module.safeState = std::move(safe);
    }

    void ReadModules(const YAML::Node& node, std::vector<ModuleConfig>& modules) {
        if (!node.IsSequence() || node.size() == 0) {
            Error(node, "'modules' must be a list of one or more modules");
            return;
        }
        if (node.size() > kMaxModules)
            Error(node, "at most " + std::to_string(kMaxModules) + " modules");
        std::set<std::string> names, addresses, macs;
        for (const YAML::Node& entry : node) {
            if (!Map(entry, "a module", {"name", "ip", "mac", "modbus_unit", "poll", "safe_state"}))
                continue;
            ModuleConfig module;
            if (auto name = Text(entry, "name", true)) {
                if (!IsPlainName(*name, 64) || *name == "gateway")
                    Error(entry["name"],
                          "module name must be 1-64 of A-Z a-z 0-9 _ - and not 'gateway'");
                else if (!names.insert(*name).second)
                    Error(entry["name"], "module name '" + *name + "' is used twice");
                module.name = *name;
            }
            const bool hasIp = static_cast<bool>(entry["ip"]),
                       hasMac = static_cast<bool>(entry["mac"]);
            if (!hasIp && !hasMac) Error(entry, "a module needs 'ip', 'mac' or both");
            if (auto ip = Text(entry, "ip", false)) {
                in_addr parsed{};
                if (inet_pton(AF_INET, ip->c_str(), &parsed) != 1)
                    Error(entry["ip"], "'ip' must be a dotted IPv4 address such as 10.77.0.11");
                else if (!addresses.insert(*ip).second)
                    Error(entry["ip"], "address " + *ip + " is used by two modules");
                module.ip = *ip;
            }
            if (auto mac = Text(entry, "mac", false)) {
                module.mac = NormalMac(*mac);
                if (module.mac.empty())
                    Error(
                        entry["mac"],
                        "'mac' must be six hex pairs joined by - or :, such as 02-11-22-33-44-01");
                else if (!macs.insert(module.mac).second)
                    Error(entry["mac"],
                          "hardware address " + module.mac + " is used by two modules");
            }
            if (!entry["poll"])
                Error(entry, "missing key 'poll'");
            else
                ReadPoll(entry["poll"], module);
            if (entry["safe_state"]) ReadSafeState(entry["safe_state"], module);
            modules.push_back(std::move(module));
        }
    }

    void ReadTop(const YAML::Node& root, Config& config) {
        if (!root || root.IsNull()) {
            Error(YAML::Mark(), "the file is empty");
            return;
        }
        if (!Map(root, "the file",
                 {"broker", "topic_prefix", "response_topic_prefix", "offline_after",
                  "home_assistant_discovery", "home_assistant_prefix", "interface", "value_topics",
                  "supervisor_topic", "modbus", "modules", "web"},
                 true))
            return;
        if (!root["broker"])
            Error(root, "missing key 'broker'");
        else
            ReadBroker(root["broker"], config.broker);
        if (auto prefix = Text(root, "topic_prefix", false)) {
            if (!IsTopicPrefix(*prefix))
                Error(root["topic_prefix"],
                      "'topic_prefix' must be topic levels without + # blanks, empty levels or "
                      "a leading $");
            config.topicPrefix = *prefix;
        }
        config.responseTopicPrefix = config.topicPrefix + "/replies/";
        if (auto replies = Text(root, "response_topic_prefix", false)) {
            // A prefix of whole levels, so that "qm/replies/" never admits
            // "qm/repliesX".
            if (replies->empty() || replies->back() != '/' ||
                !IsTopicPrefix(replies->substr(0, replies->size() - 1)))
                Error(root["response_topic_prefix"],
                      "'response_topic_prefix' must be topic levels ending in '/', without + # "
                      "blanks, empty levels or a leading $");
            config.responseTopicPrefix = *replies;
        }
        if (auto count = Int(root, "offline_after", 1, 1000)) config.offlineAfter = *count;
        if (auto discovery = Bool(root, "home_assistant_discovery"))
            config.homeAssistantDiscovery = *discovery;
        if (auto valueTopics = Bool(root, "value_topics")) config.valueTopics = *valueTopics;
        if (auto interface = Text(root, "interface", false)) {
            if (interface->empty())
                Error(root["interface"], "'interface' must name an interface or give its address");
            config.interface = *interface;
        }
        if (auto prefix = Text(root, "home_assistant_prefix", false)) {
            if (!IsTopicPrefix(*prefix))
                Error(root["home_assistant_prefix"],
                      "'home_assistant_prefix' must be topic levels without + # blanks, empty "
                      "levels or a leading $");
            config.homeAssistantPrefix = *prefix;
        }
        if (auto topic = Text(root, "supervisor_topic", false)) {
            if (!IsTopicPrefix(*topic))
                Error(root["supervisor_topic"],
                      "'supervisor_topic' must be one topic, without + # blanks, empty levels or "
                      "a leading $");
            config.supervisorTopic = *topic;
        }
        if (root["modbus"]) {
            config.modbus.emplace();
            ReadModbusSection(root["modbus"], *this, *config.modbus);
        }
        if (!root["modules"]) {
            Error(root, "missing key 'modules'");
        } else {
            ReadModules(root["modules"], config.modules);
            ReadModbusUnits(root["modules"], *this, config.modbus ? &*config.modbus : nullptr);
        }
        if (root["web"]) config.web = ReadWebSection(root["web"], *this);
    }

  private:
    std::string path_;
    std::string folder_;
    std::vector<std::string> errors_;
};

}  // namespace

ConfigResult ReadConfigText(const std::string& text, const std::string& path) {
    ConfigResult result;
    result.config.broker.clientId = DefaultClientId();
    Reader reader(path);
    try {
        const YAML::Node root = YAML::Load(text);
        reader.ReadTop(root, result.config);
    } catch (const YAML::Exception& error) {
        reader.Error(error.mark, error.msg);
    }
    result.errors = reader.TakeErrors();
    return result;
}

ConfigResult ReadConfigFile(const std::string& path) {
    std::string text, error;
    if (!ReadRegularFile(path, kMaxConfigFile, text, error)) {
        ConfigResult result;
        result.errors.push_back(path + ":1:1: cannot read the configuration file: " + error);
        return result;
    }
    return ReadConfigText(text, path);
}

}  // namespace qmgw
