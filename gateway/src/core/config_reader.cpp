/*
 * Builds a Config from YAML text by overwriting defaults with the values found. ReadConfigFile
 * loads the file and passes its text to ReadConfigText, which parses it and lets ReadTop go
 * through the root mapping. ReadTop handles the simple keys itself and gives the larger sections
 * to their own readers, all reporting into one ConfigChecks. Some values are stored even after
 * being reported, so the config may be used only when the list of errors is empty.
 */
#include "core/config_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/config_checks.h"
#include "core/config_reader_broker.h"
#include "core/config_reader_modbus.h"
#include "core/config_reader_modules.h"
#include "core/config_reader_web.h"

namespace qmgw {
namespace {

constexpr std::size_t kMaxConfigFile = 4 * 1024 * 1024;

std::string DefaultClientId() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zero at its end survives even if a long
    // host name is cut without a terminator.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "qm-gateway";
    std::string id = "qm-gateway-";
    // Changes what IsPlainName would refuse into '-', so the default obeys the rule for a
    // configured client_id: the host "plant.local" gives "qm-gateway-plant-local".
    for (const char* c = host; *c; ++c)
        id += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-') ? *c : '-';
    // The same 64 bytes as allowed for client_id; the fixed start takes 11, which leaves 53 for
    // the host name.
    return id.substr(0, 64);
}

bool IsTopicPrefix(const std::string& text) {
    // '$' starts the broker's own topics ($SYS) and shared subscriptions ($share).
    if (text.empty() || text.size() > 128 || text.front() == '/' || text.back() == '/' ||
        text.front() == '$')
        return false;
    // Together with the test of both ends above, this rules out empty levels: "plant/line1"
    // passes, "plant//line1" does not.
    if (text.find("//") != std::string::npos) return false;
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > ' ' && c != '+' && c != '#' && c < 0x7F; });
}

// A topic, or a prefix of topic levels, under `key`; an error (kept as
// given) when it is none.
std::optional<std::string> TopicLevels(ConfigChecks& checks, const YAML::Node& root,
                                       const char* key, const char* what) {
    auto text = checks.TextOf(root, key, false);
    if (text && !IsTopicPrefix(*text))
        checks.ErrorAt(root[key], std::string("'") + key + "' must be " + what +
                                      " without + # blanks, empty levels or a leading $");
    return text;
}

// Gives up early only when the root is no usable mapping. After that a problem is reported and
// reading goes on with the next key.
void ReadTop(const YAML::Node& root, ConfigChecks& checks, Config& config) {
    if (!root || root.IsNull()) {
        checks.ErrorAt(YAML::Mark(), "the file is empty");
        return;
    }
    if (!checks.KnownKeys(root, "the file",
                          {"broker", "topic_prefix", "response_topic_prefix", "offline_after",
                           "home_assistant_discovery", "home_assistant_prefix", "interface",
                           "value_topics", "supervisor_topic", "modbus", "modules", "web"},
                          true))
        return;
    if (!root["broker"])
        checks.ErrorAt(root, "missing key 'broker'");
    else
        ReadBrokerSection(root["broker"], checks, config.broker);
    if (auto prefix = TopicLevels(checks, root, "topic_prefix", "topic levels"))
        config.topicPrefix = *prefix;
    // Derived after topic_prefix has been read, so that it follows a configured value: "plant"
    // gives "plant/replies/". The key below replaces it when present.
    config.responseTopicPrefix = config.topicPrefix + "/replies/";
    // IsTopicPrefix refuses a slash at the end, so the required one is taken off before the test:
    // "qm/replies/" is tested as "qm/replies".
    if (auto replies = checks.TextOf(root, "response_topic_prefix", false)) {
        // A prefix of whole levels, so that "qm/replies/" never admits
        // "qm/repliesX".
        if (replies->empty() || replies->back() != '/' ||
            !IsTopicPrefix(replies->substr(0, replies->size() - 1)))
            checks.ErrorAt(
                root["response_topic_prefix"],
                "'response_topic_prefix' must be topic levels ending in '/', without + # "
                "blanks, empty levels or a leading $");
        config.responseTopicPrefix = *replies;
    }
    if (auto count = checks.IntOf(root, "offline_after", 1, 1000)) config.offlineAfter = *count;
    if (auto discovery = checks.BoolOf(root, "home_assistant_discovery"))
        config.homeAssistantDiscovery = *discovery;
    if (auto valueTopics = checks.BoolOf(root, "value_topics")) config.valueTopics = *valueTopics;
    if (auto interface = checks.TextOf(root, "interface", false)) {
        if (interface->empty())
            checks.ErrorAt(root["interface"],
                           "'interface' must name an interface or give its address");
        config.interface = *interface;
    }
    if (auto prefix = TopicLevels(checks, root, "home_assistant_prefix", "topic levels"))
        config.homeAssistantPrefix = *prefix;
    if (auto topic = TopicLevels(checks, root, "supervisor_topic", "one topic,"))
        config.supervisorTopic = *topic;
    if (root["modbus"]) {
        // The presence of the key alone turns the section on: "modbus:" without a value is a
        // defined null node and gets here too.
        config.modbus.emplace();
        ReadModbusSection(root["modbus"], checks, *config.modbus);
    }
    if (!root["modules"]) {
        checks.ErrorAt(root, "missing key 'modules'");
    } else {
        ReadModulesSection(root["modules"], checks, config.modules);
        // Runs after the modbus section because it fills the units of that config. It is called
        // without one as well, with a null pointer, so that modbus_unit values in the modules
        // still have their range checked.
        ReadModbusUnits(root["modules"], checks, config.modbus ? &*config.modbus : nullptr);
    }
    if (root["web"]) config.web = ReadWebSection(root["web"], checks);
}

}  // namespace

ConfigResult ReadConfigText(const std::string& text, const std::string& path) {
    ConfigResult result;
    // Set before parsing, so that a client_id in the broker section can replace it.
    result.config.broker.clientId = DefaultClientId();
    ConfigChecks checks(path);
    try {
        const YAML::Node root = YAML::Load(text);
        ReadTop(root, checks, result.config);
    } catch (const YAML::Exception& error) {
        // A syntax error ends the parse and gives a single message at its mark. Messages collected
        // before an exception thrown during reading are kept.
        checks.ErrorAt(error.mark, error.msg);
    }
    result.errors = checks.TakeErrors();
    return result;
}

ConfigResult ReadConfigFile(const std::string& path) {
    std::string text, error;
    if (!ReadRegularFile(path, kMaxConfigFile, text, error)) {
        ConfigResult result;
        // No ConfigChecks exists yet, so the usual FILE:LINE:COLUMN form is written by hand,
        // pointing at the start of the file.
        result.errors.push_back(path + ":1:1: cannot read the configuration file: " + error);
        return result;
    }
    return ReadConfigText(text, path);
}

}  // namespace qmgw
