// Home Assistant discovery: one retained config per entity, pointing at the
// gateway's own state and command topics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "home_assistant.h"

namespace {

TEST(HomeAssistant, OneEntityPerChannelWithTheGatewaysTopics) {
    qmgw::Config config;
    config.broker.clientId = "gw1";
    qmgw::ModuleConfig module;
    module.name = "boiler";
    module.ip = "10.77.0.11";
    for (auto kind : qmgw::kAllReadingKinds) module.polls.push_back({kind, 100, std::nullopt});
    config.modules.push_back(module);
    const qmgw::Topics topics("plant/qm");

    std::map<std::string, nlohmann::json> configs;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, topics)) {
        EXPECT_TRUE(message.retain) << message.topic;
        configs[message.topic] = nlohmann::json::parse(message.payload);
    }
    // The gateway's status and version; 8 inputs, 4 outputs, di, do, two pin
    // inputs and the pin output.
    EXPECT_EQ(configs.size(), 2u + 8u + 4u + 1u + 1u + 3u);

    const auto& ai3 = configs.at("homeassistant/sensor/gw1/boiler_ai3/config");
    EXPECT_EQ(ai3["state_topic"], "plant/qm/boiler/ai");
    EXPECT_EQ(ai3["value_template"], "{{ value_json['scaled'][2] }}");
    EXPECT_EQ(ai3["unique_id"], "gw1_boiler_ai3");
    EXPECT_EQ(ai3["availability"][0]["topic"], "plant/qm/gateway/gw1/status");
    EXPECT_EQ(ai3["availability"][1]["topic"], "plant/qm/boiler/status");
    EXPECT_EQ(ai3["availability_mode"], "all");

    const auto& ao4 = configs.at("homeassistant/number/gw1/boiler_ao4/config");
    EXPECT_EQ(ao4["command_topic"], "plant/qm/boiler/ao/4/set");
    EXPECT_EQ(ao4["min"], 0);  // the codes as they read back
    EXPECT_EQ(ao4["max"], 4095);
    EXPECT_EQ(ao4["qos"], 1);
    EXPECT_EQ(ai3["name"], "analog input 3");  // Home Assistant puts the device's name in front
    EXPECT_EQ(ai3["device"]["via_device"], "gw1");

    const auto& digitalOut = configs.at("homeassistant/switch/gw1/boiler_do/config");
    EXPECT_EQ(digitalOut["command_topic"], "plant/qm/boiler/do/set");
    EXPECT_EQ(digitalOut["payload_on"], "1");
    EXPECT_EQ(configs.at("homeassistant/switch/gw1/boiler_pin_out/config")["command_topic"],
              "plant/qm/boiler/pins/set");
    // Any non-zero state is on.
    EXPECT_EQ(configs.at("homeassistant/binary_sensor/gw1/boiler_pin_in2/config")["value_template"],
              "{{ 'ON' if (value_json.in2 | int(0)) != 0 else 'OFF' }}");
}

// Every config message against the documented discovery schema: the keys a
// component requires, the types of the keys used, the ranges of numbers.
TEST(HomeAssistant, EveryConfigFollowsTheDiscoverySchema) {
    qmgw::Config config;
    config.broker.clientId = "gw1";
    config.homeAssistantPrefix = "ha";
    qmgw::ModuleConfig module;
    module.name = "boiler";
    module.mac = "02-11-22-33-44-0A";
    for (auto kind : qmgw::kAllReadingKinds) module.polls.push_back({kind, 100, std::nullopt});
    config.modules.push_back(module);
    const qmgw::Topics topics("qm");
    const std::map<std::string, std::vector<const char*>> required = {
        {"sensor", {"state_topic"}},
        {"binary_sensor", {"state_topic"}},
        {"switch", {"command_topic"}},
        {"number", {"command_topic"}}};
    const char* const topicKeys[] = {"state_topic", "command_topic"};
    const char* const textKeys[] = {
        "name",      "unique_id",    "value_template",  "payload_on",  "payload_off", "state_on",
        "state_off", "device_class", "entity_category", "state_class", "mode"};
    std::set<std::string> uniqueIds;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, topics)) {
        SCOPED_TRACE(message.topic);
        ASSERT_EQ(message.topic.rfind("ha/", 0), 0u);
        const std::string component = message.topic.substr(3, message.topic.find('/', 3) - 3);
        ASSERT_TRUE(required.count(component)) << component;
        const auto entity = nlohmann::json::parse(message.payload);
        for (const char* key : required.at(component)) EXPECT_TRUE(entity.contains(key)) << key;
        for (const char* key : topicKeys)
            if (entity.contains(key)) {
                EXPECT_TRUE(entity[key].is_string()) << key;
                const std::string topic = entity[key];
                EXPECT_EQ(topic.find_first_of("+#"), std::string::npos) << key;
            }
        for (const char* key : textKeys)
            if (entity.contains(key)) {
                EXPECT_TRUE(entity[key].is_string()) << key;
            }
        EXPECT_TRUE(uniqueIds.insert(entity["unique_id"].get<std::string>()).second);
        EXPECT_EQ(entity["name"].get<std::string>().find("boiler"), std::string::npos);
        if (entity.contains("qos")) {
            EXPECT_TRUE(entity["qos"].is_number_integer() && entity["qos"] >= 0 &&
                        entity["qos"] <= 2);
        }
        if (component == "number") {
            EXPECT_TRUE(entity["min"].is_number() && entity["max"].is_number());
            EXPECT_LT(entity["min"].get<double>(), entity["max"].get<double>());
            EXPECT_EQ(entity["qos"], 1);
        }
        if (component == "switch") {
            EXPECT_EQ(entity["qos"], 1);
        }
        if (entity.contains("availability")) {
            ASSERT_TRUE(entity["availability"].is_array());
            for (const auto& a : entity["availability"]) EXPECT_TRUE(a["topic"].is_string());
        }
        ASSERT_TRUE(entity["device"].is_object());
        EXPECT_TRUE(entity["device"]["identifiers"].is_array());
        EXPECT_TRUE(entity["device"]["name"].is_string());
        EXPECT_TRUE(entity["origin"]["name"].is_string());
        if (entity["device"].contains("connections")) {
            EXPECT_EQ(entity["device"]["connections"][0][1], "02:11:22:33:44:0a");
        }
    }
    EXPECT_EQ(uniqueIds.size(), 2u + 8u + 4u + 1u + 1u + 3u);
}

}  // namespace
