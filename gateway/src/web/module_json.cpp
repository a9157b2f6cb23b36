/*
 * Builds the JSON in which the web API shows a module, from two sources that are kept apart: the
 * configuration, which gives names, units, channels and the commands of the outputs, and the
 * running state, which gives status, failure, counts and the latest values. Both builders walk the
 * module's polls in the same way and use the kind's key, so a client joins a reading's channels to
 * its values by that key and by position. ModuleJson lays the second object over the first.
 * Nothing is kept between calls: the result depends only on the arguments.
 */
#include "web/module_json.h"

#include <cmath>
#include <string>

#include "core/reading_kinds.h"
#include "core/readings.h"
#include "core/result_names.h"
#include "core/time_text.h"

namespace qmgw {
namespace {

// "7608 analog inputs + digital I/O": the models behind the configured readings.
std::string KindText(const ModuleConfig& module) {
    std::string text;
    for (const PollConfig& poll : module.polls) {
        // A model that the text names already is skipped, so two polls of the same model name it
        // once.
        const std::string model = Describe(poll.kind).model;
        if (text.find(model) != std::string::npos) continue;
        text += (text.empty() ? "" : " + ") + model;
    }
    return text;
}

double Rounded(double value, int decimals) {
    // Shifts the point, rounds and shifts back: 21.4567 with 2 decimals becomes 2145.67, then
    // 2146, then 21.46.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

nlohmann::json TimeOrNull(std::chrono::system_clock::time_point time) {
    // A time point that was never set sits at the clock's epoch; it goes out as null, not as a
    // date in 1970.
    if (time.time_since_epoch().count() == 0) return nullptr;
    return IsoTime(time);
}

const char* StatusText(ModuleStatus status) {
    switch (status) {
        case ModuleStatus::Online: return "online";
        case ModuleStatus::Offline: return "offline";
        case ModuleStatus::Unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace

nlohmann::json ModuleDescription(const ModuleConfig& module) {
    nlohmann::json readings = nlohmann::json::array(), outputs = nlohmann::json::array();
    for (const PollConfig& poll : module.polls) {
        const KindDescriptor& kind = Describe(poll.kind);
        nlohmann::json channels = nlohmann::json::array();
        // Channels are numbered from 1, and the same number appears in labels, default names and
        // command paths.
        for (int c = 1; c <= kind.channels; ++c) {
            const ChannelConfig& channel = poll.Channel(c);
            const std::string name =
                channel.name.empty() ? DefaultChannelName(kind, c) : channel.name;
            const bool output = IsOutput(kind, c);
            channels.push_back({{"label", ChannelLabel(kind, c)},
                                {"name", name},
                                {"unit", channel.unit},
                                {"decimals", ValueDecimals(channel)},
                                {"output", output}});
            // Inputs end here: they are listed among the reading's channels but get no command.
            if (!output) continue;
            // With Whole, all outputs of the kind share one command path and differ only in
            // "channel"; with PerChannel the path itself carries the number, so channel 2 of key K
            // gives "K/2/set". An output of a kind with neither shape gets no entry.
            if (kind.command == CommandShape::Whole) {
                outputs.push_back({{"command", std::string(kind.key) + "/set"},
                                   {"reading", kind.key},
                                   {"channel", c},
                                   {"name", name},
                                   {"type", "switch"}});
            } else if (kind.command == CommandShape::PerChannel) {
                // The range that codes 0 to 4095 map to, as the command takes it.
                const double a = ScaledValue(channel, kind.readBackLow);
                // The scaling may fall while the code rises, so the two ends are put in order
                // below: ends of 100 and 0 give min 0 and max 100.
                const double b = ScaledValue(channel, kind.readBackHigh);
                outputs.push_back(
                    {{"command", std::string(kind.key) + "/" + std::to_string(c) + "/set"},
                     {"reading", kind.key},
                     {"channel", c},
                     {"name", name},
                     {"type", "analog"},
                     {"unit", channel.unit},
                     {"min", Rounded(std::min(a, b), ValueDecimals(channel))},
                     {"max", Rounded(std::max(a, b), ValueDecimals(channel))},
                     {"decimals", ValueDecimals(channel)}});
            }
        }
        readings.push_back({{"key", kind.key}, {"channels", channels}});
    }
    return {{"name", module.name}, {"kind", KindText(module)}, {"ip", module.ip},
            {"mac", module.mac},   {"readings", readings},     {"outputs", outputs}};
}

nlohmann::json ModuleStateJson(const ModuleConfig& module, const ModuleState& state) {
    nlohmann::json values = nlohmann::json::object();
    std::chrono::system_clock::time_point lastRead{};
    for (const PollConfig& poll : module.polls) {
        const KindDescriptor& kind = Describe(poll.kind);
        const ReadingState& reading = state.Reading(poll.kind);
        // A reading that is not valid is left out of "values", so a client must expect the key to
        // be missing.
        if (!reading.valid) continue;
        nlohmann::json raw = nlohmann::json::array(), scaled = nlohmann::json::array();
        // Stops at the smaller of the two counts, so neither the values held nor the kind's
        // channels are overrun. Channel c lies at index c - 1.
        for (int c = 1; c <= reading.count && c <= kind.channels; ++c) {
            const int code = reading.values[static_cast<std::size_t>(c - 1)];
            raw.push_back(code);
            const ChannelConfig& channel = poll.Channel(c);
            // Analog codes are converted and rounded to the decimals that the description
            // announces. Other codes are repeated unchanged, so "raw" and "scaled" always have the
            // same length.
            if (kind.shape == ValueShape::Analog)
                scaled.push_back(Rounded(ScaledValue(channel, code), ValueDecimals(channel)));
            else
                scaled.push_back(code);
        }
        values[kind.key] = {{"time", IsoTime(reading.time)}, {"raw", raw}, {"scaled", scaled}};
        // Ends as the newest time among the valid readings, or stays at the epoch when there is
        // none, which TimeOrNull turns into null.
        lastRead = std::max(lastRead, reading.time);
    }
    nlohmann::json failure = nullptr;
    // This marker is tested before the general case, or it would go out as if it were a module's
    // result code.
    if (state.failure == kMacMismatch)
        failure = {{"code", nullptr}, {"name", "MAC_MISMATCH"}};
    else if (state.failure != 0)
        failure = {{"code", state.failure}, {"name", ResultName(state.failure)}};
    const ModuleCounts& n = state.counts;
    nlohmann::json lastSuccess = nullptr;
    if (n.lastSuccessMs > 0)
        lastSuccess = IsoTime(
            std::chrono::system_clock::time_point(std::chrono::milliseconds(n.lastSuccessMs)));
    return {{"name", module.name},
            {"status", StatusText(state.status)},
            {"failure", failure},
            {"last_read", TimeOrNull(lastRead)},
            {"last_success", lastSuccess},
            {"counts",
             {{"polls", n.polls},
              {"failed", n.failed},
              {"late", n.late},
              {"skipped", n.skipped},
              {"published", n.published},
              {"held", n.held}}},
            {"values", values}};
}

nlohmann::json ModuleJson(const ModuleConfig& module, const ModuleState& state) {
    nlohmann::json all = ModuleDescription(module);
    // The two objects share only the key "name", and both take it from the same module, so update
    // overwrites nothing that differs.
    all.update(ModuleStateJson(module, state));
    return all;
}

}  // namespace qmgw
