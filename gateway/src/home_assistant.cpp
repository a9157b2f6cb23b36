/*
 * Builds the Home Assistant discovery messages: one retained-style configuration per entity, each
 * a JSON object with its own topic. HomeAssistantConfigs starts with the gateway's own device,
 * then makes an Entities object per module, which adds the parts that the module's entities share
 * and collects the messages. What gets announced follows from which kinds the module polls. The
 * entities read their values from the reading topics by template, so the field names used here
 * must match the keys in the reading payloads.
 */
#include "home_assistant.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "qm_argument_ranges.h"

namespace qmgw {
namespace {

using json = nlohmann::ordered_json;

// QM_GATEWAY_VERSION is not defined in this code, so the build has to supply it.
json Origin() { return {{"name", "qm-gateway"}, {"sw_version", QM_GATEWAY_VERSION}}; }

// The module's model from what it is configured to read.
std::string Model(const ModuleConfig& module) {
    std::string model;
    // Joins the parts with " + ": a module that polls analog inputs and pins becomes "7608 analog
    // inputs + 7x30 pin I/O". A module that polls nothing gets an empty model.
    const auto add = [&](const char* part) {
        model += (model.empty() ? "" : " + ") + std::string(part);
    };
    if (module.Poll(ReadingKind::AnalogInputs)) add("7608 analog inputs");
    if (module.Poll(ReadingKind::AnalogOutputs)) add("7204 analog outputs");
    // Digital input and output share one part, so a module that polls both does not list it twice.
    if (module.Poll(ReadingKind::DigitalInput) || module.Poll(ReadingKind::DigitalOutput))
        add("digital I/O");
    if (module.Poll(ReadingKind::Pins)) add("7x30 pin I/O");
    return model;
}

// Used both as the gateway device's identifier and as the modules' via_device. The two must be
// equal, or Home Assistant cannot link the modules to the gateway.
std::string GatewayDeviceId(const Config& config) { return config.broker.clientId; }

// Collects the messages for one module. It keeps references, so config, topics and module must
// outlive it; HomeAssistantConfigs creates and drops it within one pass of its loop.
class Entities {
  public:
    Entities(const Config& config, const Topics& topics, const ModuleConfig& module)
        : config_(config), topics_(topics), module_(module) {}

    // One entity: `component` is sensor, binary_sensor, switch or number.
    // Its name is the entity's own: Home Assistant puts the device's in front.
    void Add(const std::string& component, const std::string& object, const std::string& name,
             json entity) {
        const std::string& id = config_.broker.clientId;
        entity["name"] = name;
        // Home Assistant recognises an entity by this id across restarts, so a change in the
        // client id, module name or object makes it a new entity. For client "gw1", module
        // "boiler" and object "ai3" it is "gw1_boiler_ai3".
        entity["unique_id"] = id + "_" + module_.name + "_" + object;
        entity["availability"] = json::array({{{"topic", topics_.GatewayStatus(id)}},
                                              {{"topic", topics_.ModuleStatus(module_.name)}}});
        // With "all", an entity is available only while both topics above report it: a lost
        // gateway or a lost module is enough to make it unavailable.
        entity["availability_mode"] = "all";
        // The same identifier in each of a module's entities is what makes Home Assistant group
        // them under one device.
        json device = {{"identifiers", json::array({id + "_" + module_.name})},
                       {"name", module_.name},
                       {"model", Model(module_)},
                       {"manufacturer", "QM"},
                       {"via_device", GatewayDeviceId(config_)}};
        if (!module_.mac.empty()) {
            std::string mac = module_.mac;
            // Brings the address into the form Home Assistant uses for matching, lower case with
            // colons: "00-1A-2B-3C-4D-5E" becomes "00:1a:2b:3c:4d:5e".
            for (char& c : mac) c = c == '-' ? ':' : static_cast<char>(std::tolower(c));
            // The explicit json::array calls matter: the library would read a braced list of
            // string-first pairs as an object, while Home Assistant expects a list of [type,
            // value] pairs.
            device["connections"] = json::array({json::array({"mac", mac})});
        }
        entity["device"] = device;
        entity["origin"] = Origin();
        messages.push_back(
            Message{HomeAssistantTopic(config_, component, module_.name + "_" + object),
                    entity.dump(), true, 1, ""});
    }

    std::string State(ReadingKind kind) const { return topics_.Reading(module_.name, kind); }
    std::string Set(const std::string& rest) const {
        return topics_.ModuleTopic(module_.name, rest);
    }

    std::vector<Message> messages;

  private:
    const Config& config_;
    const Topics& topics_;
    const ModuleConfig& module_;
};

// Any value other than 0 is on (the library allows 0-255 for a digital state).
std::string OnOff(const std::string& field) {
    // The int(0) filter turns a value that is not a number into 0, so it shows as OFF. A value of
    // 255 gives ON.
    return "{{ 'ON' if (value_json." + field + " | int(0)) != 0 else 'OFF' }}";
}

json Switch(const std::string& state, const std::string& field, const std::string& command) {
    // Commands and states use different words: the switch sends "1" or "0", while the template
    // yields ON or OFF. Without state_on and state_off, Home Assistant would compare the state
    // with the command payloads and find no match.
    return {{"state_topic", state},     {"value_template", OnOff(field)},
            {"command_topic", command}, {"payload_on", "1"},
            {"payload_off", "0"},       {"state_on", "ON"},
            {"state_off", "OFF"},       {"qos", 1}};
}

json BinarySensor(const std::string& state, const std::string& field) {
    // Here payload_on and payload_off are what the state is compared with, so they must be the two
    // words that OnOff yields.
    return {{"state_topic", state},
            {"value_template", OnOff(field)},
            {"payload_on", "ON"},
            {"payload_off", "OFF"}};
}

// The gateway itself as a device that the modules name with via_device, with
// its connection status and its version as diagnostic entities.
std::vector<Message> GatewayDevice(const Config& config, const Topics& topics) {
    const std::string& id = config.broker.clientId;
    const json device = {{"identifiers", json::array({GatewayDeviceId(config)})},
                         {"name", id},
                         {"model", "qm-gateway"},
                         {"manufacturer", "QM"},
                         {"sw_version", QM_GATEWAY_VERSION}};
    // The status topic carries plain text, so no template is needed. The entity has no
    // availability entry, which lets it show a lost connection as its state instead of becoming
    // unavailable itself.
    json status = {{"name", "status"},
                   {"unique_id", id + "_status"},
                   {"state_topic", topics.GatewayStatus(id)},
                   {"payload_on", "online"},
                   {"payload_off", "offline"},
                   {"device_class", "connectivity"},
                   {"entity_category", "diagnostic"},
                   {"device", device},
                   {"origin", Origin()}};
    // This topic carries JSON, from which the template picks the version field.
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
    // The client id stands between component and object, which keeps gateways with different
    // client ids apart under one prefix. Prefix "homeassistant", component "sensor", client "gw1"
    // and object "boiler_ai3" give "homeassistant/sensor/gw1/boiler_ai3/config".
    return config.homeAssistantPrefix + "/" + component + "/" + config.broker.clientId + "/" +
           object + "/config";
}

std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics) {
    // The gateway's messages come first in the list, ahead of the modules that refer to it by
    // via_device.
    std::vector<Message> all = GatewayDevice(config, topics);
    for (const ModuleConfig& module : config.modules) {
        Entities entities(config, topics, module);
        if (module.Poll(ReadingKind::AnalogInputs)) {
            // Channels count from 1 and the payload's array from 0, so ai3 reads element 2. The
            // template writes value_json['values'] with brackets because in Jinja
            // value_json.values would find the dictionary's own values method.
            for (int n = 1; n <= qm::ranges::AI_CHANNEL.high; ++n)
                entities.Add("sensor", "ai" + std::to_string(n),
                             "analog input " + std::to_string(n),
                             {{"state_topic", entities.State(ReadingKind::AnalogInputs)},
                              {"value_template",
                               "{{ value_json['values'][" + std::to_string(n - 1) + "] }}"},
                              {"state_class", "measurement"}});
        }
        if (module.Poll(ReadingKind::AnalogOutputs)) {
            // Each output is a number entity that shows element n - 1 of the shared reading and
            // sends its commands to a topic of its own, which CommandRest builds from the channel
            // number.
            for (int n = 1; n <= qm::ranges::AO_CHANNEL.high; ++n)
                entities.Add("number", "ao" + std::to_string(n),
                             "analog output " + std::to_string(n),
                             {{"state_topic", entities.State(ReadingKind::AnalogOutputs)},
                              {"value_template",
                               "{{ value_json['values'][" + std::to_string(n - 1) + "] }}"},
                              {"command_topic",
                               entities.Set(Topics::CommandRest(ReadingKind::AnalogOutputs, n))},
                              // The codes as they read back: a negative code is
                              // read as its 12-bit form (-1 reads 4095), so the
                              // entity offers 0 to the top of the range only.
                              {"min", 0},
                              {"max", qm::ranges::AO_VALUE.high},
                              {"step", 1},
                              {"mode", "box"},
                              {"qos", 1}});
        }
        if (module.Poll(ReadingKind::DigitalInput))
            entities.Add("binary_sensor", "di", "digital input",
                         BinarySensor(entities.State(ReadingKind::DigitalInput), "value"));
        if (module.Poll(ReadingKind::DigitalOutput))
            entities.Add("switch", "do", "digital output",
                         Switch(entities.State(ReadingKind::DigitalOutput), "value",
                                entities.Set(Topics::CommandRest(ReadingKind::DigitalOutput))));
        if (module.Poll(ReadingKind::Pins)) {
            // The three pin entities share one state topic and differ in the field they pick from
            // it. Just the output has a command topic, and it needs no channel number because the
            // kind has a single output.
            const std::string pins = entities.State(ReadingKind::Pins);
            entities.Add("binary_sensor", "pin_in1", "pin input 1", BinarySensor(pins, "in1"));
            entities.Add("binary_sensor", "pin_in2", "pin input 2", BinarySensor(pins, "in2"));
            entities.Add("switch", "pin_out", "pin output",
                         Switch(pins, "out", entities.Set(Topics::CommandRest(ReadingKind::Pins))));
        }
        all.insert(all.end(), entities.messages.begin(), entities.messages.end());
    }
    return all;
}

}  // namespace qmgw
