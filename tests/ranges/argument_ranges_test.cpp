// Every front end takes the limits of an argument from the library's one
// table (Qm_Nio_argument_ranges.h): for each ranged argument, the export, the
// qmnio command, the gateway's command parser and its discovery messages
// accept exactly the values the table holds. A limit written by hand in any
// of them shows up here as a value one front end takes and another refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Qm_Nio.h"
#include "command_line.h"
#include "core/commands.h"
#include "mqtt/home_assistant.h"
#include "qm_argument_ranges.h"

namespace {

namespace ranges = qm::ranges;
constexpr const char* kHost = "127.0.0.1";

// The values on both sides of each end of a range.
std::vector<int> EdgesOf(const qm::ArgumentRange& range) {
    return {range.low - 1, range.low, range.high, range.high + 1};
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// One ranged argument of one export. `call` makes the export's call with the
// value; the library is closed, so a value that passes the checks ends at
// RC_NOT_READY without traffic. `command` is the qmnio command line that
// passes the value to that export, when qmnio has one.
struct ExportRow {
    const char* what;
    qm::ArgumentRange range;
    std::function<int(int)> call;
    std::string command;  // "{}" stands for the value
};

std::vector<ExportRow> ExportRows() {
    static short cells[8];
    return {
        {"Qm_7608_AD_Get channel", ranges::AI_CHANNEL,
         [](int v) { return Qm_7608_AD_Get(kHost, v, cells); }, "ai-read 10.77.0.11 {}"},
        {"Qm_7608_AD_Get_MultiChannel count", ranges::AI_COUNT,
         [](int v) { return Qm_7608_AD_Get_MultiChannel(kHost, v, cells); }, ""},
        {"Qm_7608_AD_Set_OffsetBinary mode", ranges::AI_OFFSET_BINARY,
         [](int v) { return Qm_7608_AD_Set_OffsetBinary(kHost, v); },
         "ai-set 10.77.0.11 offset-binary {}"},
        {"Qm_7608_AD_Set_Range range", ranges::AI_RANGE,
         [](int v) { return Qm_7608_AD_Set_Range(kHost, v); }, "ai-set 10.77.0.11 range {}"},
        {"Qm_7608_AD_Set_ScanSpeed speed", ranges::AI_SCAN_SPEED,
         [](int v) { return Qm_7608_AD_Set_ScanSpeed(kHost, v); }, "ai-set 10.77.0.11 speed {}"},
        {"Qm_7608_AD_Set_ChannelInterval interval", ranges::AI_CHANNEL_INTERVAL,
         [](int v) { return Qm_7608_AD_Set_ChannelInterval(kHost, v); },
         "ai-set 10.77.0.11 interval {}"},
        {"Qm_7608_AD_Set_NumOfSampling number", ranges::AI_SAMPLES,
         [](int v) { return Qm_7608_AD_Set_NumOfSampling(kHost, v); },
         "ai-set 10.77.0.11 samples {}"},
        {"Qm_7204_DA_Set_OffsetBinary mode", ranges::AO_OFFSET_BINARY,
         [](int v) { return Qm_7204_DA_Set_OffsetBinary(kHost, v); },
         "ao-set 10.77.0.11 offset-binary {}"},
        {"Qm_7204_DA_Set channel", ranges::AO_CHANNEL,
         [](int v) { return Qm_7204_DA_Set(kHost, v, 0); }, "ao-write 10.77.0.11 {} 0"},
        {"Qm_7204_DA_Set value", ranges::AO_VALUE,
         [](int v) { return Qm_7204_DA_Set(kHost, 1, static_cast<short>(v)); },
         "ao-write 10.77.0.11 1 {}"},
        {"Qm_7204_DA_Set_MultiChannel value", ranges::AO_VALUE,
         [](int v) {
             const short one = static_cast<short>(v);
             return Qm_7204_DA_Set_MultiChannel(kHost, 1, &one);
         },
         "ao-write 10.77.0.11 --all {}"},
        {"Qm_7204_DA_Get channel", ranges::AO_CHANNEL,
         [](int v) { return Qm_7204_DA_Get(kHost, v, cells); }, "ao-read 10.77.0.11 {}"},
        {"Qm_7204_DA_Get_MultiChannel count", ranges::AO_COUNT,
         [](int v) { return Qm_7204_DA_Get_MultiChannel(kHost, v, cells); }, ""},
        {"Qm_IO_Set_Do state", ranges::DO_STATE, [](int v) { return Qm_IO_Set_Do(kHost, v); },
         "do-set 10.77.0.11 {}"},
        {"Qm_7x30_Get_Di which", ranges::PIN_INPUT, [](int v) { return Qm_7x30_Get_Di(kHost, v); },
         ""},
        {"Qm_7x30_Set_Do state", ranges::PIN_STATE, [](int v) { return Qm_7x30_Set_Do(kHost, v); },
         "pin-set 10.77.0.11 {}"},
    };
}

std::string WithValue(std::string line, int value) {
    line.replace(line.find("{}"), 2, std::to_string(value));
    return line;
}

TEST(ArgumentRanges, ExportsAndQmnioAcceptExactlyTheTablesValues) {
    Qm_Close();
    std::set<std::string> covered;
    for (const ExportRow& row : ExportRows()) {
        covered.insert(row.range.name);
        for (int value : EdgesOf(row.range)) {
            const bool inside = row.range.Holds(value);
            const int rc = row.call(value);
            EXPECT_EQ(rc == RC_BAD_ARGUMENT, !inside) << row.what << " " << value << ": " << rc;
            if (row.command.empty()) continue;
            const std::string line = WithValue(row.command, value);
            const qmnio::ParseOutcome outcome = qmnio::parseCommandLine(Words(line));
            EXPECT_EQ(outcome.run, inside) << "qmnio " << line << ": " << outcome.error;
        }
    }
    // ao-write --all takes as many values as the multi-channel write's count.
    for (int count : EdgesOf(ranges::AO_COUNT)) {
        std::string line = "ao-write 10.77.0.11 --all";
        for (int i = 0; i < count; ++i) line += " 0";
        EXPECT_EQ(qmnio::parseCommandLine(Words(line)).run,
                  count > 0 && ranges::AO_COUNT.Holds(count))
            << line;
    }
    covered.insert(ranges::MODULE_NUMBER.name);  // below, with the library open
    for (const qm::ArgumentRange& range : qm::kArgumentRanges)
        EXPECT_TRUE(covered.count(range.name)) << range.name << " is checked by no row here";
}

// Qm_Set_IPAddress admits the call before its checks: it needs the library
// open. An address outside the subnet ends a call with valid arguments before
// anything is sent (RC_NOT_IN_SUBNET).
TEST(ArgumentRanges, AssignmentNumberIsTheTables) {
    ASSERT_EQ(Qm_Open(), RC_OK) << "run inside tests/tools/private_net.sh";
    for (int value : EdgesOf(ranges::MODULE_NUMBER)) {
        const bool inside = ranges::MODULE_NUMBER.Holds(value);
        EXPECT_EQ(Qm_Set_IPAddress("02-11-22-33-44-01", "192.0.2.10", value),
                  inside ? RC_NOT_IN_SUBNET : RC_BAD_ARGUMENT)
            << value;
        const std::string line =
            "assign 02-11-22-33-44-01 10.77.0.50 --number " + std::to_string(value);
        EXPECT_EQ(qmnio::parseCommandLine(Words(line)).run, inside) << line;
    }
    Qm_Close();
}

qmgw::ModuleConfig ModuleWithEverything() {
    qmgw::ModuleConfig module;
    module.name = "m";
    module.ip = "10.77.0.11";
    for (auto kind : qmgw::kAllReadingKinds) module.polls.push_back({kind, 100, std::nullopt});
    return module;
}

TEST(ArgumentRanges, GatewayCommandsAcceptExactlyTheTablesValues) {
    const qmgw::ModuleConfig module = ModuleWithEverything();
    for (int channel : EdgesOf(ranges::AO_CHANNEL)) {
        const std::string topic = "ao/" + std::to_string(channel) + "/set";
        EXPECT_EQ(qmgw::ParseCommand(module, topic, "0").command.has_value(),
                  ranges::AO_CHANNEL.Holds(channel))
            << topic;
    }
    for (int value : EdgesOf(ranges::AO_VALUE)) {
        EXPECT_EQ(qmgw::ParseCommand(module, "ao/1/set", std::to_string(value)).command.has_value(),
                  ranges::AO_VALUE.Holds(value))
            << value;
    }
}

TEST(ArgumentRanges, GatewayDiscoveryOffersTheTablesValues) {
    qmgw::Config config;
    config.broker.clientId = "gw";
    config.modules.push_back(ModuleWithEverything());
    int inputs = 0, outputs = 0;
    for (const qmgw::Message& message : qmgw::HomeAssistantConfigs(config, qmgw::Topics("qm"))) {
        const nlohmann::json entity = nlohmann::json::parse(message.payload);
        if (message.topic.find("/sensor/gw/m_ai") != std::string::npos) ++inputs;
        if (message.topic.find("/number/gw/m_ao") == std::string::npos) continue;
        ++outputs;
        // The outputs read back as 12-bit codes, so the entity offers the
        // table's non-negative part only.
        EXPECT_EQ(entity["min"], 0) << message.topic;
        EXPECT_EQ(entity["max"], ranges::AO_VALUE.high) << message.topic;
    }
    EXPECT_EQ(inputs, ranges::AI_COUNT.high);
    EXPECT_EQ(outputs, ranges::AO_COUNT.high);
}

}  // namespace
