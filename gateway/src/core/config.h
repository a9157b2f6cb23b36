// The gateway's configuration as read from its YAML file: which broker to
// use and how, and which modules to poll for what.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmgw {

enum class ReadingKind { AnalogInputs, AnalogOutputs, DigitalInput, DigitalOutput, Pins };
constexpr std::array<ReadingKind, 5> kAllReadingKinds = {
    ReadingKind::AnalogInputs, ReadingKind::AnalogOutputs, ReadingKind::DigitalInput,
    ReadingKind::DigitalOutput, ReadingKind::Pins};

// "ai", "ao", "di", "do", "pins": the configuration key and the topic level.
const char* KindKey(ReadingKind kind);

struct TlsConfig {
    std::string caFile;
    std::string certFile;  // both or neither of these two
    std::string keyFile;
    bool operator==(const TlsConfig& o) const {
        return caFile == o.caFile && certFile == o.certFile && keyFile == o.keyFile;
    }
};

struct BrokerConfig {
    std::string host;
    int port = 1883;       // 8883 when tls is given and no port
    std::string clientId;  // default qm-gateway-<host name>
    int keepaliveSeconds = 30;
    int mqttVersion = 4;  // 4: MQTT 3.1.1, 5: MQTT 5
    std::string username;
    std::string password;  // read from password_file; never logged
    std::optional<TlsConfig> tls;
    int reconnectDelayMaxSeconds = 30;
    bool operator==(const BrokerConfig& o) const {
        return host == o.host && port == o.port && clientId == o.clientId &&
               keepaliveSeconds == o.keepaliveSeconds && mqttVersion == o.mqttVersion &&
               username == o.username && password == o.password && tls == o.tls &&
               reconnectDelayMaxSeconds == o.reconnectDelayMaxSeconds;
    }
    bool operator!=(const BrokerConfig& o) const { return !(*this == o); }
};

// A linear map from the module's raw codes to engineering units, through
// two points (rawLow -> valueLow, rawHigh -> valueHigh; rawLow != rawHigh).
struct Scaling {
    double rawLow = 0, rawHigh = 1;
    double valueLow = 0, valueHigh = 1;
    bool operator==(const Scaling& o) const {
        return rawLow == o.rawLow && rawHigh == o.rawHigh && valueLow == o.valueLow &&
               valueHigh == o.valueHigh;
    }
    double ToUnits(double raw) const {
        return valueLow + (raw - rawLow) * (valueHigh - valueLow) / (rawHigh - rawLow);
    }
    double ToRaw(double units) const {
        return rawLow + (units - valueLow) * (rawHigh - rawLow) / (valueHigh - valueLow);
    }
};

// What a plant calls one channel of a reading, all optional. Analog channels
// take every field; digital ones (di, do, pins) a name and a device class.
struct ChannelConfig {
    std::string name;  // the entity's name; empty: "analog input 3" and so on
    std::string unit;  // empty: none
    std::optional<Scaling> scaling;
    int decimals = 0;         // of the scaled value, 0-6 (with a scaling only)
    std::string deviceClass;  // Home Assistant's; empty: none
    std::string stateClass;   // Home Assistant's; empty: "measurement" for inputs
    // Analog outputs: the codes are -2048..2047, the 12-bit two's complement
    // of what the module holds (`signed: true`).
    bool signedCodes = false;
    bool operator==(const ChannelConfig& o) const {
        return name == o.name && unit == o.unit && scaling == o.scaling && decimals == o.decimals &&
               deviceClass == o.deviceClass && stateClass == o.stateClass &&
               signedCodes == o.signedCodes;
    }
};

struct PollConfig {
    ReadingKind kind;
    int intervalMs = 1000;
    std::optional<int> deadband;  // analog inputs only; unset: every reading is published
    // Per channel (index 0 is channel 1); empty or shorter: the rest as default.
    std::vector<ChannelConfig> channels{};
    // With a deadband: a reading is published at least this often all the
    // same, so that an unchanged value is told from a stale one.
    std::optional<int> maxIntervalS{};
    bool operator==(const PollConfig& o) const {
        return kind == o.kind && intervalMs == o.intervalMs && deadband == o.deadband &&
               maxIntervalS == o.maxIntervalS && channels == o.channels;
    }
    // Channel `number` (1-based), or the default for one not configured.
    const ChannelConfig& Channel(int number) const {
        static const ChannelConfig none;
        const std::size_t i = static_cast<std::size_t>(number - 1);
        return number >= 1 && i < channels.size() ? channels[i] : none;
    }
};

// The outputs a module is set to when its supervisor is lost: each as a
// command of the command path, "do/set" with "0", "ao/1/set" with "4.0" or
// "raw:0", checked when the configuration is read.
struct SafeState {
    int afterS = 30;  // how long the supervisor must be gone first
    std::vector<std::pair<std::string, std::string>> commands;  // (command, payload)
    bool operator==(const SafeState& o) const {
        return afterS == o.afterS && commands == o.commands;
    }
};

struct ModuleConfig {
    std::string name;
    // At least one is set. With mac alone the address is found by discovery;
    // with both, mac is checked against the module that answers at ip.
    std::string ip;
    std::string mac;  // upper case with dashes, as the library takes it
    std::vector<PollConfig> polls;
    std::optional<SafeState> safeState{};

    bool operator==(const ModuleConfig& o) const {
        return name == o.name && ip == o.ip && mac == o.mac && polls == o.polls &&
               safeState == o.safeState;
    }
    bool operator!=(const ModuleConfig& o) const { return !(*this == o); }

    const PollConfig* Poll(ReadingKind kind) const {
        for (const PollConfig& poll : polls)
            if (poll.kind == kind) return &poll;
        return nullptr;
    }
};

// Who may use the web page: a line NAME:ROLE:HASH of the users file.
enum class WebRole { View, Operator, Admin };
struct WebUser {
    std::string name;
    WebRole role = WebRole::View;
    std::string hash;  // crypt(3) form; never logged
    bool operator==(const WebUser& o) const {
        return name == o.name && role == o.role && hash == o.hash;
    }
};

struct WebConfig {
    std::string listenAddress = "127.0.0.1";  // dotted IPv4
    int port = 8080;
    std::string usersFile;  // empty: none (only on loopback: everyone is admin)
    std::vector<WebUser> users;
    std::string tlsCertFile;  // both or neither
    std::string tlsKeyFile;
    bool operator==(const WebConfig& o) const {
        return listenAddress == o.listenAddress && port == o.port && usersFile == o.usersFile &&
               users == o.users && tlsCertFile == o.tlsCertFile && tlsKeyFile == o.tlsKeyFile;
    }
    bool operator!=(const WebConfig& o) const { return !(*this == o); }
};

// One IPv4 network of the Modbus allow list (address and mask in host order).
struct Ipv4Network {
    std::uint32_t address = 0;
    int prefix = 32;
    bool Contains(std::uint32_t host) const {
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        return (host & mask) == (address & mask);
    }
    bool operator==(const Ipv4Network& o) const {
        return address == o.address && prefix == o.prefix;
    }
};

// The Modbus TCP face (the `modbus:` section; no section: no face).
struct ModbusConfig {
    enum class WordOrder { Abcd, Cdab };  // a float's high word first, or its low word
    enum class Offline { Exception, LastValue };
    std::string listenAddress = "127.0.0.1";
    int listenPort = 1502;
    // Clients admitted; the reader puts the listen address alone here when
    // the section names none.
    std::vector<Ipv4Network> allow;
    bool writable = false;
    int maxConnections = 16;
    int idleTimeoutSeconds = 60;
    WordOrder wordOrder = WordOrder::Abcd;
    Offline offline = Offline::Exception;
    // The unit id of each module by name (modbus_unit, or its place in the list).
    std::map<std::string, int> units;
    bool operator==(const ModbusConfig& o) const {
        return listenAddress == o.listenAddress && listenPort == o.listenPort && allow == o.allow &&
               writable == o.writable && maxConnections == o.maxConnections &&
               idleTimeoutSeconds == o.idleTimeoutSeconds && wordOrder == o.wordOrder &&
               offline == o.offline && units == o.units;
    }
    bool operator!=(const ModbusConfig& o) const { return !(*this == o); }
};

struct Config {
    BrokerConfig broker;
    std::string topicPrefix = "qm";
    // MQTT 5 response topics are taken only below this; "<topicPrefix>/replies/".
    std::string responseTopicPrefix = "qm/replies/";
    int offlineAfter = 2;
    bool homeAssistantDiscovery = false;
    // Besides each reading's JSON, every analog channel's value in units on
    // a topic of its own (PREFIX/MODULE/ai/3), as a plain number.
    bool valueTopics = false;
    // The modules' network interface (name or IPv4 address), handed to the
    // library as QM_NIO_INTERFACE; empty: the environment's, or none.
    std::string interface;
    std::string homeAssistantPrefix = "homeassistant";
    // A topic that the supervisor (a SCADA, Node-RED) publishes a heartbeat
    // on; empty: the supervisor counts as lost while the broker connection is.
    std::string supervisorTopic;
    std::vector<ModuleConfig> modules;
    // The web page; unset: no web face.
    std::optional<WebConfig> web;
    std::optional<ModbusConfig> modbus;

    // The module named `name`, or null.
    const ModuleConfig* Module(const std::string& name) const {
        for (const ModuleConfig& module : modules)
            if (module.name == name) return &module;
        return nullptr;
    }
};

}  // namespace qmgw
