// Home Assistant discovery: one retained config per entity, pointing at the
// gateway's own state and command topics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "mqtt/home_assistant.h"
#include "mqtt/retained_memory.h"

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

    // Keyed by topic, so two entities that shared a topic would collapse into one entry and make
    // the count below too small. A payload that is no JSON makes parse throw, which fails the
    // test.
    std::map<std::string, nlohmann::json> configs;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, topics)) {
        EXPECT_TRUE(message.retain) << message.topic;
        configs[message.topic] = nlohmann::json::parse(message.payload);
    }
    // The gateway's status and version; 8 inputs, 4 outputs, di, do, two pin
    // inputs and the pin output.
    EXPECT_EQ(configs.size(), 2u + 8u + 4u + 1u + 1u + 3u);

    // Channels count from 1 in topics and names but from 0 in the JSON array: ai3 reads scaled[2].
    const auto& ai3 = configs.at("homeassistant/sensor/gw1/boiler_ai3/config");
    EXPECT_EQ(ai3["state_topic"], "plant/qm/boiler/ai");
    EXPECT_EQ(ai3["value_template"], "{{ value_json['scaled'][2] }}");
    EXPECT_EQ(ai3["unique_id"], "gw1_boiler_ai3");
    // With the mode "all", Home Assistant shows the entity as available only while both topics say
    // so: a gateway that is gone makes the module's entities unavailable even if the module's last
    // retained status was online.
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

// A module with every kind of reading and every kind of channel setting.
qmgw::Config PlantConfig() {
    // Two modules with different settings: boiler is known by its MAC address and has names,
    // units, scales and classes; spare is known by its IP address and sets channels only for two
    // of its analog outputs.
    qmgw::Config config;
    config.broker.clientId = "gw1";
    config.homeAssistantPrefix = "ha";
    qmgw::ModuleConfig module;
    module.name = "boiler";
    module.mac = "02-11-22-33-44-0A";
    // The indexes into polls used below rely on the order of kAllReadingKinds: 0 analog inputs, 1
    // analog outputs, 2 digital input, 3 digital output, 4 pins. Another order there would put the
    // channel settings on the wrong kind.
    for (auto kind : qmgw::kAllReadingKinds) module.polls.push_back({kind, 100, std::nullopt});
    auto& ai = module.polls[0].channels;
    // Entries 5 to 7 keep their defaults, so inputs 6 to 8 give entities without a configured
    // name, unit or class next to configured ones.
    ai.resize(8);
    // The fields are name, unit, scale, decimals, device class and state class. The scale gives
    // two codes and then the values they stand for: code 0 is -20 and code 4095 is 120 degrees.
    // The state class left empty here still has to come out as measurement.
    ai[0] = {"supply", "\u00b0C", qmgw::Scaling{0, 4095, -20, 120}, 1, "temperature", ""};
    ai[1] = {"", "bar", qmgw::Scaling{819, 4095, 0, 10}, 2, "pressure", "measurement"};
    ai[2] = {"flow", "L/min", qmgw::Scaling{0, 4095, 0, 50}, 0, "volume_flow_rate", ""};
    ai[3] = {"", "counts", std::nullopt, 0, "", "total_increasing"};
    ai[4] = {"ph", "", qmgw::Scaling{0, 4095, 0, 14}, 2, "ph", ""};
    auto& ao = module.polls[1].channels;
    ao.resize(4);
    // A falling scale: code 4095 is 0 % and code 0 is 100 %, so min and max have to be ordered by
    // value, not by code.
    ao[0] = {"valve", "%", qmgw::Scaling{4095, 0, 0, 100}, 1, "", ""};
    ao[1] = {"", "V", qmgw::Scaling{0, 4095, 0, 10}, 3, "voltage", ""};
    // Ends that are no whole numbers, with 0 decimals: the range has to shrink to 0 up to 1000,
    // since rounding outward to 1001 would offer a value beyond the scale.
    ao[2] = {"", "", qmgw::Scaling{0, 4095, -0.4, 1000.6}, 0, "", ""};
    // Six decimals would make a step of 0.000001, below the 0.001 Home Assistant takes as the
    // least, so the step has to be held at that floor.
    ao[3] = {"", "mA", qmgw::Scaling{0, 4095, 4, 20}, 6, "current", ""};
    module.polls[2].channels = {{"door", "", std::nullopt, 0, "door", ""}};
    module.polls[3].channels = {{"pump", "", std::nullopt, 0, "switch", ""}};
    // The order is pin input 1, pin input 2, pin output: smoke belongs to boiler_pin_in2 and
    // outlet to boiler_pin_out. The first entry leaves pin input 1 on its defaults.
    module.polls[4].channels = {
        {}, {"", "", std::nullopt, 0, "smoke", ""}, {"", "", std::nullopt, 0, "outlet", ""}};
    config.modules.push_back(module);
    qmgw::ModuleConfig plain;
    plain.name = "spare";
    plain.ip = "10.77.0.12";
    for (auto kind : qmgw::kAllReadingKinds) plain.polls.push_back({kind, 100, std::nullopt});
    // Bipolar outputs: signed codes, with and without a scale.
    qmgw::ChannelConfig bipolar{"", "V", qmgw::Scaling{-2048, 2047, -10, 10}, 2, "", ""};
    // Without this the same scale would be taken over codes 0 to 4095, which gives about 0 to 20 V
    // instead of -10 to 10 V.
    bipolar.signedCodes = true;
    qmgw::ChannelConfig signedRaw;
    signedRaw.signedCodes = true;
    // Two entries for four outputs: outputs 3 and 4 have none and must fall back to the plain
    // range 0 to 4095, which the test reads from spare_ao3.
    plain.polls[1].channels = {bipolar, signedRaw};
    config.modules.push_back(plain);
    return config;
}

// Indexes the configs by topic for lookups with at(), which throws and so fails the test when an
// expected entity is missing.
std::map<std::string, nlohmann::json> ConfigsByTopic(const qmgw::Config& config) {
    std::map<std::string, nlohmann::json> configs;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, qmgw::Topics("qm")))
        configs[message.topic] = nlohmann::json::parse(message.payload);
    return configs;
}

TEST(HomeAssistant, ChannelsInTheirUnitsWithTheirNamesAndClasses) {
    const auto configs = ConfigsByTopic(PlantConfig());
    const auto& supply = configs.at("ha/sensor/gw1/boiler_ai1/config");
    EXPECT_EQ(supply["name"], "supply");
    EXPECT_EQ(supply["unit_of_measurement"], "\u00b0C");
    EXPECT_EQ(supply["device_class"], "temperature");
    EXPECT_EQ(supply["state_class"], "measurement");
    EXPECT_EQ(supply["suggested_display_precision"], 1);
    EXPECT_EQ(supply["value_template"], "{{ value_json['scaled'][0] }}");
    EXPECT_EQ(configs.at("ha/sensor/gw1/boiler_ai2/config")["name"], "analog input 2");
    EXPECT_EQ(configs.at("ha/sensor/gw1/boiler_ai4/config")["state_class"], "total_increasing");
    // The key is left out, not sent empty, when a channel has no unit.
    EXPECT_FALSE(configs.at("ha/sensor/gw1/boiler_ai6/config").contains("unit_of_measurement"));

    // Numbers in units: the range the codes 0-4095 map to, a step of one
    // unit in the last decimal; a falling scale gives the same range.
    const auto& valve = configs.at("ha/number/gw1/boiler_ao1/config");
    EXPECT_EQ(valve["min"], 0);
    EXPECT_EQ(valve["max"], 100);
    EXPECT_DOUBLE_EQ(valve["step"].get<double>(), 0.1);
    EXPECT_EQ(valve["unit_of_measurement"], "%");
    const auto& volts = configs.at("ha/number/gw1/boiler_ao2/config");
    EXPECT_DOUBLE_EQ(volts["step"].get<double>(), 0.001);
    EXPECT_EQ(volts["device_class"], "voltage");
    // Six decimals: Home Assistant's smallest step.
    EXPECT_DOUBLE_EQ(configs.at("ha/number/gw1/boiler_ao4/config")["step"].get<double>(), 0.001);
    // Ends rounded into the range: -0.4 and 1000.6 offer 0 and 1000.
    const auto& inward = configs.at("ha/number/gw1/boiler_ao3/config");
    EXPECT_EQ(inward["min"], 0);
    EXPECT_EQ(inward["max"], 1000);
    const auto& raw = configs.at("ha/number/gw1/spare_ao3/config");  // no scale
    EXPECT_EQ(raw["min"], 0);
    EXPECT_EQ(raw["max"], 4095);
    EXPECT_EQ(raw["step"], 1);
    // Signed codes: the range below zero too.
    const auto& bipolar = configs.at("ha/number/gw1/spare_ao1/config");
    EXPECT_EQ(bipolar["min"], -10);
    EXPECT_EQ(bipolar["max"], 10);
    const auto& signedRaw = configs.at("ha/number/gw1/spare_ao2/config");
    EXPECT_EQ(signedRaw["min"], -2048);
    EXPECT_EQ(signedRaw["max"], 2047);

    EXPECT_EQ(configs.at("ha/binary_sensor/gw1/boiler_di/config")["name"], "door");
    EXPECT_EQ(configs.at("ha/binary_sensor/gw1/boiler_di/config")["device_class"], "door");
    EXPECT_EQ(configs.at("ha/switch/gw1/boiler_do/config")["name"], "pump");
    EXPECT_EQ(configs.at("ha/binary_sensor/gw1/boiler_pin_in2/config")["device_class"], "smoke");
    EXPECT_EQ(configs.at("ha/switch/gw1/boiler_pin_out/config")["device_class"], "outlet");
    // A device class alone does not name the entity: without a configured name it keeps the name
    // of its kind.
    EXPECT_EQ(configs.at("ha/switch/gw1/boiler_pin_out/config")["name"], "pin output");
    EXPECT_EQ(configs.at("ha/sensor/gw1/boiler_ai1/config")["device"]["model"],
              "7608 analog inputs + 7204 analog outputs + digital I/O + 7x30 pin I/O");
}

// Home Assistant's documented MQTT discovery schema, as far as the gateway
// uses it: per component the keys it takes (a key outside is a mistake Home
// Assistant refuses), the required ones, and the allowed values.
struct ComponentSchema {
    // Each of these must also be listed in keys or kCommonKeys, or the key check would reject what
    // this one demands; that is why command_topic is entered twice for switch and number.
    // Schemas() fills the three members by position, so their order matters.
    std::set<std::string> required;
    std::set<std::string> keys;  // besides the common ones
    std::set<std::string> deviceClasses;
};

// state_topic is common because switch and number may carry it too. command_topic is not, so a
// sensor or binary_sensor with one fails the key check.
const std::set<std::string> kCommonKeys = {"name",
                                           "unique_id",
                                           "availability",
                                           "availability_mode",
                                           "device",
                                           "origin",
                                           "entity_category",
                                           "device_class",
                                           "value_template",
                                           "state_topic",
                                           "qos",
                                           "icon",
                                           "object_id",
                                           "enabled_by_default"};

// Sensor (and number) device classes with the units Home Assistant accepts;
// an empty entry accepts no unit at all.
const std::map<std::string, std::set<std::string>> kUnitsByDeviceClass = {
    {"apparent_power", {"VA"}},
    {"atmospheric_pressure", {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "Pa", "psi"}},
    {"battery", {"%"}},
    {"carbon_dioxide", {"ppm"}},
    {"carbon_monoxide", {"ppm"}},
    {"current", {"A", "mA"}},
    {"distance", {"km", "m", "cm", "mm", "mi", "yd", "in", "ft"}},
    {"duration", {"d", "h", "min", "s", "ms"}},
    {"frequency", {"Hz", "kHz", "MHz", "GHz"}},
    {"humidity", {"%"}},
    {"illuminance", {"lx"}},
    {"irradiance", {"W/m\u00b2", "BTU/(h\u22c5ft\u00b2)"}},
    {"moisture", {"%"}},
    {"ph", {""}},
    {"power", {"W", "kW", "MW"}},
    {"power_factor", {"%", ""}},
    {"pressure", {"cbar", "bar", "hPa", "mmHg", "inHg", "kPa", "mbar", "MPa", "Pa", "psi"}},
    {"reactive_power", {"var"}},
    {"signal_strength", {"dB", "dBm"}},
    {"sound_pressure", {"dB", "dBA"}},
    {"speed", {"ft/s", "in/d", "in/h", "km/h", "kn", "m/s", "mph", "mm/d"}},
    {"temperature", {"\u00b0C", "\u00b0F", "K"}},
    {"voltage", {"V", "mV"}},
    {"volume_flow_rate", {"m\u00b3/h", "ft\u00b3/min", "L/min", "gal/min"}},
    {"weight", {"kg", "g", "mg", "\u00b5g", "oz", "lb", "st"}},
    {"wind_speed", {"ft/s", "km/h", "kn", "m/s", "mph"}},
};

// Sensor and number share the classes of the unit table, taken from its keys so that the two
// cannot drift apart: a class accepted by the schema has an entry for the unit lookup.
std::set<std::string> AnalogClasses() {
    std::set<std::string> names;
    for (const auto& entry : kUnitsByDeviceClass) names.insert(entry.first);
    return names;
}

// Built on the first call and kept for the rest of the run, so references into the map stay valid.
const std::map<std::string, ComponentSchema>& Schemas() {
    static const std::map<std::string, ComponentSchema> schemas = {
        {"sensor",
         {{"state_topic"},
          {"unit_of_measurement", "state_class", "suggested_display_precision", "expire_after",
           "force_update"},
          AnalogClasses()}},
        {"binary_sensor",
         {{"state_topic"},
          {"payload_on", "payload_off", "expire_after", "force_update", "off_delay"},
          {"battery",
           "battery_charging",
           "carbon_monoxide",
           "cold",
           "connectivity",
           "door",
           "garage_door",
           "gas",
           "heat",
           "light",
           "lock",
           "moisture",
           "motion",
           "moving",
           "occupancy",
           "opening",
           "plug",
           "power",
           "presence",
           "problem",
           "running",
           "safety",
           "smoke",
           "sound",
           "tamper",
           "update",
           "vibration",
           "window"}}},
        {"switch",
         {{"command_topic"},
          {"command_topic", "payload_on", "payload_off", "state_on", "state_off", "optimistic",
           "retain"},
          {"outlet", "switch"}}},
        {"number",
         {{"command_topic"},
          {"command_topic", "min", "max", "step", "mode", "unit_of_measurement", "command_template",
           "optimistic", "retain", "payload_reset"},
          AnalogClasses()}},
    };
    return schemas;
}

// The characters + and # are MQTT wildcards and may not occur in a topic that is published to. The
// type is tested first because the conversion to a string throws for other JSON types.
bool IsTopic(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const std::string topic = value;
    return !topic.empty() && topic.find_first_of("+#") == std::string::npos;
}

// Every config message the gateway can produce, checked against the schema:
// the table of components above, and per key its type and range.
TEST(HomeAssistant, EveryConfigFollowsTheDiscoverySchema) {
    qmgw::Config config = PlantConfig();
    // Shared by the gateway and both modules: Home Assistant ignores a second entity with a
    // unique_id it already has, so insert must report a new element every time.
    std::set<std::string> uniqueIds;
    // Counts the loop's rounds for the check at the end: 2 + 2 * 17 = 36. Without it an empty list
    // of messages would pass.
    std::size_t checked = 0;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, qmgw::Topics("qm"))) {
        SCOPED_TRACE(message.topic);
        ++checked;
        EXPECT_TRUE(message.retain);
        EXPECT_EQ(message.qos, 1);
        // ha/COMPONENT/gw1/OBJECT/config
        ASSERT_EQ(message.topic.rfind("ha/", 0), 0u);
        // Takes what lies between the 3 characters of ha/ and the next slash. In
        // ha/sensor/gw1/boiler_ai1/config that slash is at index 9, so 9 - 3 = 6 characters are
        // cut out: sensor.
        const std::string component = message.topic.substr(3, message.topic.find('/', 3) - 3);
        ASSERT_TRUE(Schemas().count(component)) << component;
        const ComponentSchema& schema = Schemas().at(component);
        // Cuts the object out by lengths: 3 for ha/, the component, 5 for /gw1/ and 7 for /config.
        // For the same sensor topic, of 31 characters, it starts at 14 and is 31 - 3 - 6 - 5 - 7 =
        // 10 long: boiler_ai1.
        const std::string object = message.topic.substr(
            3 + component.size() + 5, message.topic.size() - 3 - component.size() - 5 - 7);
        // The cut above only assumed the fixed parts; putting the topic together again proves that
        // gw1 and config stand where they were expected.
        EXPECT_EQ(message.topic, "ha/" + component + "/gw1/" + object + "/config");
        // The characters Home Assistant takes in an object id. A slash is not among them, so an
        // additional topic level fails here too.
        EXPECT_EQ(object.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789_-"),
                  std::string::npos);
        const auto entity = nlohmann::json::parse(message.payload);
        ASSERT_TRUE(entity.is_object());
        // A key that is valid only for another component, such as step on a sensor, fails here.
        for (const auto& item : entity.items())
            EXPECT_TRUE(kCommonKeys.count(item.key()) || schema.keys.count(item.key()))
                << "key '" << item.key() << "' is not one of " << component;
        for (const std::string& key : schema.required) {
            EXPECT_TRUE(entity.contains(key)) << key;
        }
        for (const char* key : {"state_topic", "command_topic"})
            if (entity.contains(key)) {
                EXPECT_TRUE(IsTopic(entity[key])) << key;
            }
        for (const char* key : {"name", "unique_id", "value_template", "payload_on", "payload_off",
                                "state_on", "state_off", "unit_of_measurement"})
            if (entity.contains(key)) {
                EXPECT_TRUE(entity[key].is_string()) << key;
            }
        ASSERT_TRUE(entity["unique_id"].is_string());
        EXPECT_TRUE(uniqueIds.insert(entity["unique_id"].get<std::string>()).second);
        // Home Assistant puts the device's name in front of the entity's.
        EXPECT_EQ(entity["name"].get<std::string>().find("boiler"), std::string::npos);
        if (entity.contains("qos")) {
            EXPECT_TRUE(entity["qos"].is_number_integer() && entity["qos"] >= 0 &&
                        entity["qos"] <= 2);
        }
        if (entity.contains("command_topic")) {
            // A command sent with QoS 0 could get lost without notice, so entities that send
            // commands must ask for QoS 1.
            EXPECT_EQ(entity["qos"], 1);
        }
        if (entity.contains("availability_mode")) {
            EXPECT_TRUE(entity["availability_mode"] == "all" ||
                        entity["availability_mode"] == "any" ||
                        entity["availability_mode"] == "latest");
            ASSERT_TRUE(entity["availability"].is_array());
            for (const auto& a : entity["availability"]) {
                EXPECT_TRUE(IsTopic(a["topic"]));
            }
        }
        if (entity.contains("entity_category")) {
            EXPECT_TRUE(entity["entity_category"] == "diagnostic" ||
                        entity["entity_category"] == "config");
        }
        if (entity.contains("device_class")) {
            EXPECT_TRUE(schema.deviceClasses.count(entity["device_class"].get<std::string>()))
                << entity["device_class"];
            // The unit must be one the device class takes.
            if (component == "sensor" || component == "number") {
                const auto& units = kUnitsByDeviceClass.at(entity["device_class"]);
                // A missing unit counts as the empty one. It passes for ph, whose entry holds the
                // empty string, and fails for temperature.
                EXPECT_TRUE(units.count(entity.value("unit_of_measurement", "")))
                    << entity.value("unit_of_measurement", "(none)");
            }
        }
        if (entity.contains("state_class")) {
            const std::string stateClass = entity["state_class"];
            EXPECT_TRUE(stateClass == "measurement" || stateClass == "total" ||
                        stateClass == "total_increasing");
            // A device class of a measurement has the state class measurement.
            if (entity.contains("device_class")) {
                EXPECT_EQ(stateClass, "measurement");
            }
        }
        if (entity.contains("suggested_display_precision")) {
            // nlohmann::json parses only integers without a minus sign as unsigned, so this
            // refuses negative and fractional precisions at once.
            EXPECT_TRUE(entity["suggested_display_precision"].is_number_unsigned());
        }
        if (component == "number") {
            ASSERT_TRUE(entity["min"].is_number() && entity["max"].is_number() &&
                        entity["step"].is_number());
            EXPECT_LT(entity["min"].get<double>(), entity["max"].get<double>());
            EXPECT_GE(entity["step"].get<double>(), 0.001);
            EXPECT_TRUE(entity["mode"] == "auto" || entity["mode"] == "box" ||
                        entity["mode"] == "slider");
        }
        ASSERT_TRUE(entity["device"].is_object());
        const auto& device = entity["device"];
        ASSERT_TRUE(device["identifiers"].is_array());
        for (const auto& id : device["identifiers"]) {
            EXPECT_TRUE(id.is_string());
        }
        EXPECT_TRUE(device["name"].is_string());
        for (const char* key : {"model", "manufacturer", "via_device", "sw_version"})
            if (device.contains(key)) {
                EXPECT_TRUE(device[key].is_string()) << key;
            }
        if (device.contains("connections")) {
            // Only boiler has a MAC address, configured as 02-11-22-33-44-0A; it has to come out
            // with colons and in lower case, the form Home Assistant uses.
            EXPECT_EQ(device["connections"],
                      nlohmann::json::parse(R"([["mac", "02:11:22:33:44:0a"]])"));
        }
        EXPECT_TRUE(entity["origin"]["name"].is_string());
    }
    // The gateway's status and version; per module 8 inputs, 4 outputs, di,
    // do, two pin inputs and the pin output.
    EXPECT_EQ(checked, 2u + 2u * (8u + 4u + 1u + 1u + 3u));
}

// The memory of what was published: read back as the same topics, small
// enough for the largest message the gateway takes, and nothing from a
// payload that is not one.
TEST(HomeAssistant, MemoryOfThePublishedConfigs) {
    qmgw::Config config = PlantConfig();
    // With a prefix of 120 characters and a client id and module name of 64 each, a full topic
    // takes at least 267 characters, and the module's 17 topics would pass 4,500. The memory
    // therefore has to hold shorter entries, COMPONENT/OBJECT, beside the prefix.
    config.homeAssistantPrefix = std::string(120, 'h');
    config.broker.clientId = std::string(64, 'c');
    config.modules[0].name = std::string(64, 'm');
    const auto owners = qmgw::HomeAssistantConfigsByOwner(config, qmgw::Topics("qm"));
    ASSERT_EQ(owners.size(), 3u);  // the gateway and the two modules
    for (const auto& owner : owners) {
        const std::string memory = qmgw::DiscoveryMemoryPayload(config, owner.second);
        // The 256 bytes stand for what the packet carries besides the payload; both together must
        // stay under 4096.
        EXPECT_LT(memory.size() + 256, 4096u) << owner.first;
        std::vector<std::string> topics;
        for (const qmgw::Message& message : owner.second) topics.push_back(message.topic);
        // The order counts too, as the vectors are compared element by element. The client id
        // comes from the caller because the entries do not carry it.
        EXPECT_EQ(qmgw::RememberedConfigTopics(memory, config.broker.clientId), topics);
    }
    // Reading has to survive bad JSON, wrong types and a prefix with a wildcard, and yield nothing
    // instead of throwing. In the last case the entry sensor/x would be valid by itself; the
    // prefix spoils it.
    for (const char* bad : {"", "[]", "{}", "not json", R"({"prefix": 1, "configs": []})",
                            R"({"prefix": "ha/#", "configs": ["sensor/x"]})"})
        EXPECT_TRUE(qmgw::RememberedConfigTopics(bad, "gw1").empty()) << bad;
    // Entries that are no COMPONENT/OBJECT pair are left out.
    EXPECT_EQ(
        qmgw::RememberedConfigTopics(
            R"({"prefix": "ha", "configs": ["sensor/a", "x", "a/b/c", "/a", 7, "s/+"]})", "gw1"),
        std::vector<std::string>{"ha/sensor/gw1/a/config"});
}

// The memory also names each module's own retained topics, with the longest
// names still within the gateway's packet size; a memory names nothing
// beyond its owner's topics.
TEST(HomeAssistant, MemoryOfEveryRetainedTopic) {
    qmgw::Config config = PlantConfig();
    config.homeAssistantPrefix = std::string(120, 'h');
    config.broker.clientId = std::string(64, 'c');
    config.topicPrefix = std::string(100, 'p');
    config.valueTopics = true;
    const auto owners = qmgw::HomeAssistantConfigsByOwner(config, qmgw::Topics(config.topicPrefix));
    for (const qmgw::ModuleConfig& module : config.modules) {
        const auto own = qmgw::ModuleRetainedTopics(config, module);
        const auto& configs = owners.at(module.name);
        const std::string memory = qmgw::RetainedMemoryPayload(config, module.name, configs, own);
        EXPECT_LT(memory.size() + 256, 4096u) << module.name;
        // Discovery topics first, then the module's own: RememberedTopics has to return both lists
        // complete and in this order.
        std::vector<std::string> all;
        for (const qmgw::Message& message : configs) all.push_back(message.topic);
        all.insert(all.end(), own.begin(), own.end());
        EXPECT_EQ(qmgw::RememberedTopics(memory, config.broker.clientId, module.name), all);
    }
    // Only two entries survive. The others contain a wildcard, an empty level or too many levels
    // (a/b/c/d), or are no text at all. The module name comes from the caller and not from the
    // payload, so the topics returned lie below boiler.
    EXPECT_EQ(qmgw::RememberedTopics(
                  R"({"prefix": "ha", "configs": [], "topic_prefix": "qm",
                      "topics": ["status", "ai/1", "#", "a/+", "", "/x", "x//y", "a/b/c/d", 3]})",
                  "gw1", "boiler"),
              (std::vector<std::string>{"qm/boiler/status", "qm/boiler/ai/1"}));
    // A wildcard in topic_prefix drops the topics even though status itself would be valid.
    EXPECT_EQ(qmgw::RememberedTopics(R"({"prefix": "ha", "configs": [], "topic_prefix": "q/#",
                                        "topics": ["status"]})",
                                     "gw1", "boiler"),
              std::vector<std::string>{});
}

}  // namespace
