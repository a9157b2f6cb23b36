/*
 * Builds the retained discovery messages from which Home Assistant creates its entities, and a
 * compact memory of which ones were published. HomeAssistantConfigsByOwner walks the configured
 * modules, their polled kinds and the channels; Entities turns each channel into one message, and
 * GatewayDevice adds the gateway's own two. HomeAssistantConfigs flattens the result into one
 * list. DiscoveryMemoryPayload shortens the topics of such a list to JSON, and
 * RememberedConfigTopics rebuilds full topics from that JSON, so the topic layout in
 * HomeAssistantTopic and the cutting and joining in those two must change together.
 */
#include "mqtt/home_assistant.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/reading_kinds.h"
#include "core/readings.h"

namespace qmgw {
namespace {

using json = nlohmann::ordered_json;

json Origin() { return {{"name", "qm-gateway"}, {"sw_version", QM_GATEWAY_VERSION}}; }

// The module's model from what it is configured to read.
std::string Model(const ModuleConfig& module) {
    std::string model;
    // A model text already contained in the result is not added again: polled kinds with models A,
    // A and B give "A + B".
    for (const KindDescriptor& kind : kReadingKinds)
        if (module.Poll(kind.kind) && model.find(kind.model) == std::string::npos)
            model += (model.empty() ? "" : " + ") + std::string(kind.model);
    return model;
}

// Serves both as the gateway device's identifier and as the modules' via_device. The two must be
// equal, or Home Assistant cannot link the modules to the gateway.
std::string GatewayDeviceId(const Config& config) { return config.broker.clientId; }

// Any value other than 0 is on (the library allows 0-255 for a digital state).
std::string OnOff(const std::string& field) {
    // The int(0) filter makes a value that is not a number count as 0, and so as OFF, where the
    // template would otherwise fail.
    return "{{ 'ON' if (value_json." + field + " | int(0)) != 0 else 'OFF' }}";
}

// A number with `decimals` places, as Home Assistant reads it. `inward`: of
// a range's ends, rounded into the range (+1: up, -1: down), so that Home
// Assistant never offers a value the command would refuse.
json Rounded(double value, int decimals, int inward = 0) {
    const double scale = std::pow(10.0, decimals);
    // To two decimals, 0.126 gives 13 steps, or 0.13. As an upper end (inward -1), 13 lies above
    // 12.6, so it drops to 12 and the result is 0.12.
    double steps = std::round(value * scale);
    // Keeps floating-point noise from costing a step: 0.29 * 100 comes out just under 29, and
    // without the slack an upper end of 0.29 would shrink to 0.28.
    const double slack = 1e-9 * std::max(1.0, std::fabs(value * scale));
    if (inward > 0 && steps < value * scale - slack) steps += 1;
    if (inward < 0 && steps > value * scale + slack) steps -= 1;
    // An integer type makes the JSON read 10 and not 10.0.
    if (decimals == 0) return static_cast<long>(steps);
    return steps / scale;
}

// Collects the messages of one module. It keeps references to the configuration, topics and
// module, so all three must outlive it.
class Entities {
  public:
    Entities(const Config& config, const Topics& topics, const ModuleConfig& module)
        : config_(config), topics_(topics), module_(module) {}

    // One entity: `component` is sensor, binary_sensor, switch or number.
    // Its name is the entity's own: Home Assistant puts the device's in front.
    void Add(const std::string& component, const std::string& object, const std::string& name,
             json entity) {
        const std::string& id = config_.broker.clientId;
        // Built from the client id, module and object, not from the display name, so renaming a
        // channel keeps its identity in Home Assistant. Client gw, module m1 and object do1 give
        // gw_m1_do1.
        json full = {{"name", name}, {"unique_id", id + "_" + module_.name + "_" + object}};
        // The caller's fields replace the name and unique id if they use the same keys;
        // availability, device and origin are set afterwards and so always win.
        full.update(entity);
        full["availability"] = json::array({{{"topic", topics_.GatewayStatus(id)}},
                                            {{"topic", topics_.ModuleStatus(module_.name)}}});
        // Both topics must report online: a module's last status may still be retained as online
        // when the gateway itself is gone.
        full["availability_mode"] = "all";
        json device = {{"identifiers", json::array({id + "_" + module_.name})},
                       {"name", module_.name},
                       {"model", Model(module_)},
                       {"manufacturer", "QM"},
                       {"via_device", GatewayDeviceId(config_)}};
        if (!module_.mac.empty()) {
            std::string mac = module_.mac;
            // Home Assistant matches devices by MAC in lower case with colons, so AA-BB becomes
            // aa:bb.
            for (char& c : mac) c = c == '-' ? ':' : static_cast<char>(std::tolower(c));
            device["connections"] = json::array({json::array({"mac", mac})});
        }
        full["device"] = device;
        full["origin"] = Origin();
        messages.push_back(
            Message{HomeAssistantTopic(config_, component, module_.name + "_" + object),
                    full.dump(), true, 1, ""});
    }

    // The entity of one channel of a reading.
    void AddChannel(const KindDescriptor& kind, const PollConfig& poll, int channel) {
        const ChannelConfig& settings = poll.Channel(channel);
        const std::string component = EntityComponent(kind, channel);
        const std::string state = topics_.Reading(module_.name, kind.kind);
        const std::string name =
            settings.name.empty() ? DefaultChannelName(kind, channel) : settings.name;
        const std::string object = kind.objectPrefix + ChannelLabel(kind, channel);
        // All channels of a reading share one state topic; the value template of each entity picks
        // out its own channel.
        json entity = {{"state_topic", state}};
        if (kind.shape == ValueShape::Analog) {
            // Channels count from 1 but the JSON array from 0, so channel 1 reads scaled[0].
            entity["value_template"] =
                "{{ value_json['scaled'][" + std::to_string(channel - 1) + "] }}";
            if (!settings.unit.empty()) entity["unit_of_measurement"] = settings.unit;
            if (!settings.deviceClass.empty()) entity["device_class"] = settings.deviceClass;
            if (component == "sensor") {
                entity["state_class"] =
                    settings.stateClass.empty() ? "measurement" : settings.stateClass;
                entity["suggested_display_precision"] = ValueDecimals(settings);
            } else {
                // In units the channel's codes map to (0 to the top, or
                // the signed codes of a channel declared signed), each
                // handed over in the 12-bit form it reads back in.
                const CodeRange codes = ChannelCodes(kind, settings);
                // The mask turns a negative low code into its 12-bit two's complement form: -2048
                // becomes 0x800, or 2048, while 0 stays 0.
                const double a = ScaledValue(settings, codes.low & 0xFFF),
                             b = ScaledValue(settings, codes.high);
                const int decimals = ValueDecimals(settings);
                entity["command_topic"] =
                    topics_.ModuleTopic(module_.name, Topics::CommandRest(kind.kind, channel));
                // A channel may be scaled downwards, so that its low code gives the larger value:
                // ends of 10 and 0 must still give min 0 and max 10.
                entity["min"] = Rounded(std::min(a, b), decimals, +1);
                entity["max"] = Rounded(std::max(a, b), decimals, -1);
                // One unit of the last decimal; Home Assistant takes no step below 0.001.
                entity["step"] = Rounded(std::pow(10.0, -std::min(decimals, 3)), decimals);
                entity["mode"] = "box";
                entity["qos"] = 1;
            }
        } else {
            // A reading with a single state carries it under "value"; otherwise the channel's
            // label is the key.
            const std::string field =
                kind.shape == ValueShape::State ? "value" : ChannelLabel(kind, channel);
            entity["value_template"] = OnOff(field);
            if (!settings.deviceClass.empty()) entity["device_class"] = settings.deviceClass;
            if (component == "switch") {
                entity["command_topic"] =
                    topics_.ModuleTopic(module_.name, Topics::CommandRest(kind.kind, channel));
                // Commands are sent as 1 and 0, but the template yields ON and OFF. Without
                // state_on and state_off, Home Assistant would compare the state with the command
                // payloads and never find a match.
                entity["payload_on"] = "1";
                entity["payload_off"] = "0";
                entity["state_on"] = "ON";
                entity["state_off"] = "OFF";
                entity["qos"] = 1;
            } else {
                // A binary sensor sends nothing; here the payloads are what the template's result
                // is compared with.
                entity["payload_on"] = "ON";
                entity["payload_off"] = "OFF";
            }
        }
        Add(component, object, name, entity);
    }

    std::vector<Message> messages;

  private:
    const Config& config_;
    const Topics& topics_;
    const ModuleConfig& module_;
};

// The gateway itself as a device that the modules name with via_device, with
// its connection status and its version as diagnostic entities.
std::vector<Message> GatewayDevice(const Config& config, const Topics& topics) {
    const std::string& id = config.broker.clientId;
    const json device = {{"identifiers", json::array({GatewayDeviceId(config)})},
                         {"name", id},
                         {"model", "qm-gateway"},
                         {"manufacturer", "QM"},
                         {"sw_version", QM_GATEWAY_VERSION}};
    // Has no availability, so a lost gateway shows as disconnected and not as unavailable. The
    // state topic carries plain online or offline, so no template is needed.
    json status = {{"name", "status"},
                   {"unique_id", id + "_status"},
                   {"state_topic", topics.GatewayStatus(id)},
                   {"payload_on", "online"},
                   {"payload_off", "offline"},
                   {"device_class", "connectivity"},
                   {"entity_category", "diagnostic"},
                   {"device", device},
                   {"origin", Origin()}};
    // Reads the version field that InfoPayload writes into the gateway's info message; renaming it
    // there would leave this entity without a value.
    json version = {{"name", "version"},
                    {"unique_id", id + "_version"},
                    {"state_topic", topics.GatewayInfo(id)},
                    {"value_template", "{{ value_json.version }}"},
                    {"entity_category", "diagnostic"},
                    {"device", device},
                    {"origin", Origin()}};
    return {Message{HomeAssistantTopic(config, "binary_sensor", "gateway_status"), status.dump(),
                    true, 1, ""},
            Message{HomeAssistantTopic(config, "sensor", "gateway_version"), version.dump(), true,
                    1, ""}};
}

}  // namespace

std::string HomeAssistantTopic(const Config& config, const std::string& component,
                               const std::string& object) {
    // For example, prefix homeassistant, component switch, client gw and object m1_do1 give
    // homeassistant/switch/gw/m1_do1/config.
    return config.homeAssistantPrefix + "/" + component + "/" + config.broker.clientId + "/" +
           object + "/config";
}

std::map<std::string, std::vector<Message>> HomeAssistantConfigsByOwner(const Config& config,
                                                                        const Topics& topics) {
    std::map<std::string, std::vector<Message>> owners;
    owners[kGatewayOwner] = GatewayDevice(config, topics);
    for (const ModuleConfig& module : config.modules) {
        Entities entities(config, topics, module);
        for (const KindDescriptor& kind : kReadingKinds)
            if (const PollConfig* poll = module.Poll(kind.kind))
                for (int channel = 1; channel <= kind.channels; ++channel)
                    entities.AddChannel(kind, *poll, channel);
        // A module that polls nothing still gets its entry, with an empty list.
        owners[module.name] = std::move(entities.messages);
    }
    return owners;
}

std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics) {
    std::map<std::string, std::vector<Message>> owners =
        HomeAssistantConfigsByOwner(config, topics);
    std::vector<Message> all = std::move(owners[kGatewayOwner]);
    // Follows the configuration's order, since walking the map would sort the modules by name. The
    // messages are moved out, as the map is dropped on return.
    for (const ModuleConfig& module : config.modules)
        for (Message& message : owners[module.name]) all.push_back(std::move(message));
    return all;
}

// Each topic must come from HomeAssistantTopic with this same configuration, because the prefix is
// cut off by length and the client id is looked up without a check.
std::string DiscoveryMemoryPayload(const Config& config, const std::vector<Message>& configs) {
    const std::string head = config.homeAssistantPrefix + "/";
    const std::string idLevel = "/" + config.broker.clientId + "/";
    json remembered = json::array();
    for (const Message& message : configs) {
        // PREFIX/COMPONENT/ID/OBJECT/config -> COMPONENT/OBJECT
        const std::string rest = message.topic.substr(head.size());
        // In switch/gw/m1_do1/config the client level /gw/ is found at 6 and is 4 long, so the
        // object starts at 10 and the entry becomes switch/m1_do1.
        const std::size_t id = rest.find(idLevel);
        const std::string object = rest.substr(id + idLevel.size());
        remembered.push_back(rest.substr(0, id) + "/" +
                             object.substr(0, object.size() - std::string("/config").size()));
    }
    // The prefix is stored so that the topics can be rebuilt even after the configured prefix has
    // changed. The client id is not stored; the reader must supply it.
    return json{{"prefix", config.homeAssistantPrefix}, {"configs", remembered}}.dump();
}

std::vector<std::string> RememberedConfigTopics(const std::string& payload,
                                                const std::string& clientId) {
    std::vector<std::string> topics;
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // is_object test, so a damaged or empty payload yields no topics.
    const json memory = json::parse(payload, nullptr, false);
    if (!memory.is_object() || !memory.contains("prefix") || !memory["prefix"].is_string() ||
        !memory.contains("configs") || !memory["configs"].is_array())
        return topics;
    const std::string prefix = memory["prefix"];
    // The characters + and # are MQTT wildcards and may not occur in a topic that is published to.
    if (prefix.empty() || prefix.find_first_of("+#") != std::string::npos) return topics;
    for (const json& entry : memory["configs"]) {
        // A bad entry is skipped by itself and the rest of the list is still used.
        if (!entry.is_string()) continue;
        const std::string text = entry;
        // The entry switch/m1_do1 splits at 6 and becomes PREFIX/switch/CLIENT/m1_do1/config.
        // Entries such as "/x", "switch/" or "a/b/c" are passed over, since they would give empty
        // or extra topic levels.
        const std::size_t slash = text.find('/');
        // COMPONENT/OBJECT, both single plain levels.
        if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() ||
            text.find('/', slash + 1) != std::string::npos ||
            text.find_first_of("+#") != std::string::npos)
            continue;
        topics.push_back(prefix + "/" + text.substr(0, slash) + "/" + clientId + "/" +
                         text.substr(slash + 1) + "/config");
    }
    return topics;
}

}  // namespace qmgw
