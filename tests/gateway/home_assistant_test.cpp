// Home Assistant discovery: one retained config per entity, pointing at the
// gateway's own state and command topics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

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
    // 8 inputs, 4 outputs, di, do, two pin inputs and the pin output.
    EXPECT_EQ(configs.size(), 8u + 4u + 1u + 1u + 3u);

    const auto& ai3 = configs.at("homeassistant/sensor/gw1/boiler_ai3/config");
    EXPECT_EQ(ai3["state_topic"], "plant/qm/boiler/ai");
    EXPECT_EQ(ai3["value_template"], "{{ value_json['values'][2] }}");
    EXPECT_EQ(ai3["unique_id"], "gw1_boiler_ai3");
    EXPECT_EQ(ai3["availability"][0]["topic"], "plant/qm/gateway/gw1/status");
    EXPECT_EQ(ai3["availability"][1]["topic"], "plant/qm/boiler/status");
    EXPECT_EQ(ai3["availability_mode"], "all");

    const auto& ao4 = configs.at("homeassistant/number/gw1/boiler_ao4/config");
    EXPECT_EQ(ao4["command_topic"], "plant/qm/boiler/ao/4/set");
    EXPECT_EQ(ao4["min"], -2048);
    EXPECT_EQ(ao4["max"], 4095);

    const auto& digitalOut = configs.at("homeassistant/switch/gw1/boiler_do/config");
    EXPECT_EQ(digitalOut["command_topic"], "plant/qm/boiler/do/set");
    EXPECT_EQ(digitalOut["payload_on"], "1");
    EXPECT_EQ(configs.at("homeassistant/switch/gw1/boiler_pin_out/config")["command_topic"],
              "plant/qm/boiler/pins/set");
    EXPECT_EQ(configs.at("homeassistant/binary_sensor/gw1/boiler_pin_in2/config")["value_template"],
              "{{ value_json.in2 }}");
}

}  // namespace
