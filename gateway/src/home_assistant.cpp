#include "home_assistant.h"

#include <nlohmann/json.hpp>

#include "qm_argument_ranges.h"

namespace qmgw {
namespace {

using json = nlohmann::ordered_json;

class Entities {
  public:
    Entities(const Config& config, const Topics& topics, const ModuleConfig& module)
        : config_(config), topics_(topics), module_(module) {}

    // One entity: `component` is sensor, binary_sensor, switch or number.
    void Add(const std::string& component, const std::string& object, const std::string& name,
             json entity) {
        const std::string& id = config_.broker.clientId;
        entity["name"] = name;
        entity["unique_id"] = id + "_" + module_.name + "_" + object;
        entity["availability"] = json::array({{{"topic", topics_.GatewayStatus(id)}},
                                              {{"topic", topics_.ModuleStatus(module_.name)}}});
        entity["availability_mode"] = "all";
        entity["device"] = {{"identifiers", json::array({id + "_" + module_.name})},
                            {"name", module_.name},
                            {"model", "QM network module"},
                            {"manufacturer", "QM"}};
        messages.push_back(Message{
            "homeassistant/" + component + "/" + id + "/" + module_.name + "_" + object + "/config",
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

json Switch(const std::string& state, const std::string& valueTemplate,
            const std::string& command) {
    return {{"state_topic", state},     {"value_template", valueTemplate},
            {"command_topic", command}, {"payload_on", "1"},
            {"payload_off", "0"},       {"state_on", "1"},
            {"state_off", "0"}};
}

json BinarySensor(const std::string& state, const std::string& valueTemplate) {
    return {{"state_topic", state},
            {"value_template", valueTemplate},
            {"payload_on", "1"},
            {"payload_off", "0"}};
}

}  // namespace

std::vector<Message> HomeAssistantConfigs(const Config& config, const Topics& topics) {
    std::vector<Message> all;
    for (const ModuleConfig& module : config.modules) {
        Entities entities(config, topics, module);
        const std::string& m = module.name;
        if (module.Poll(ReadingKind::AnalogInputs)) {
            for (int n = 1; n <= qm::ranges::AI_CHANNEL.high; ++n)
                entities.Add("sensor", "ai" + std::to_string(n),
                             m + " analog input " + std::to_string(n),
                             {{"state_topic", entities.State(ReadingKind::AnalogInputs)},
                              {"value_template",
                               "{{ value_json['values'][" + std::to_string(n - 1) + "] }}"},
                              {"state_class", "measurement"}});
        }
        if (module.Poll(ReadingKind::AnalogOutputs)) {
            for (int n = 1; n <= qm::ranges::AO_CHANNEL.high; ++n)
                entities.Add("number", "ao" + std::to_string(n),
                             m + " analog output " + std::to_string(n),
                             {{"state_topic", entities.State(ReadingKind::AnalogOutputs)},
                              {"value_template",
                               "{{ value_json['values'][" + std::to_string(n - 1) + "] }}"},
                              {"command_topic", entities.Set("ao/" + std::to_string(n) + "/set")},
                              {"min", qm::ranges::AO_VALUE.low},
                              {"max", qm::ranges::AO_VALUE.high},
                              {"step", 1},
                              {"mode", "box"}});
        }
        if (module.Poll(ReadingKind::DigitalInput))
            entities.Add(
                "binary_sensor", "di", m + " digital input",
                BinarySensor(entities.State(ReadingKind::DigitalInput), "{{ value_json.value }}"));
        if (module.Poll(ReadingKind::DigitalOutput))
            entities.Add("switch", "do", m + " digital output",
                         Switch(entities.State(ReadingKind::DigitalOutput),
                                "{{ value_json.value }}", entities.Set("do/set")));
        if (module.Poll(ReadingKind::Pins)) {
            const std::string pins = entities.State(ReadingKind::Pins);
            entities.Add("binary_sensor", "pin_in1", m + " pin input 1",
                         BinarySensor(pins, "{{ value_json.in1 }}"));
            entities.Add("binary_sensor", "pin_in2", m + " pin input 2",
                         BinarySensor(pins, "{{ value_json.in2 }}"));
            entities.Add("switch", "pin_out", m + " pin output",
                         Switch(pins, "{{ value_json.out }}", entities.Set("pins/set")));
        }
        all.insert(all.end(), entities.messages.begin(), entities.messages.end());
    }
    return all;
}

}  // namespace qmgw
