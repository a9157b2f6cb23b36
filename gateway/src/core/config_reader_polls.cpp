/*
 * Reads a module's `poll` mapping into one PollConfig for each accepted reading kind.
 * ReadPollSection walks kReadingKinds, so that table sets the accepted keys and the order of
 * module.polls, while a kind's shape decides which settings its entry may hold and whether channel
 * settings stand in a `channels` mapping or in the entry itself. ReadChannels finds the channel
 * and ReadChannel fills its ChannelConfig, with ReadScale and CheckOutputCodes for analog ones.
 * Problems go to ConfigChecks and reading goes on where it can, so a filled PollConfig does not
 * prove that its settings were accepted.
 */
#include "core/config_reader_polls.h"

#include <cmath>
#include <set>
#include <string>

#include "core/home_assistant_classes.h"
#include "core/reading_kinds.h"

namespace qmgw {
namespace {

// scale: {raw: [r1, r2], value: [v1, v2]}
std::optional<Scaling> ReadScale(ConfigChecks& checks, const YAML::Node& node) {
    if (!checks.KnownKeys(node, "scale", {"raw", "value"})) return std::nullopt;
    Scaling scaling;
    // Both pairs are read before either result is tested, so faults in both are reported in one
    // pass.
    const bool raw = checks.PairOf(node, "raw", scaling.rawLow, scaling.rawHigh);
    const bool value = checks.PairOf(node, "value", scaling.valueLow, scaling.valueHigh);
    if (!raw || !value) return std::nullopt;
    // The range spans signed and unsigned 16-bit codes together. A code such as 4.5 differs from
    // its floor, 4, and is refused; so is a NaN, which differs even from itself.
    for (double code : {scaling.rawLow, scaling.rawHigh})
        if (code != std::floor(code) || code < -32768 || code > 65535) {
            checks.ErrorAt(node["raw"], "'raw' must be two whole codes from -32768 to 65535");
            return std::nullopt;
        }
    // Two equal raw points, such as [0, 0], give no slope: turning a code into a value would
    // divide by zero.
    if (scaling.rawLow == scaling.rawHigh) {
        checks.ErrorAt(node["raw"], "the two raw points of 'scale' must differ");
        return std::nullopt;
    }
    // With equal values every code would read the same, and a value could not be turned back into
    // a code.
    if (scaling.valueLow == scaling.valueHigh) {
        checks.ErrorAt(node["value"], "the two values of 'scale' must differ");
        return std::nullopt;
    }
    // Only equality is refused, so a falling scale, with the low point above the high one, is
    // accepted.
    return scaling;
}

// An analog output's codes: signed or not, and a scale whose raw points
// are codes the channel has (else its values would never be reached).
void CheckOutputCodes(ConfigChecks& checks, const YAML::Node& node, const KindDescriptor& kind,
                      ChannelConfig& config) {
    // Stored before ChannelCodes is asked, because the range it gives is for `config` as it stands
    // at that moment.
    if (auto isSigned = checks.BoolOf(node, "signed")) config.signedCodes = *isSigned;
    if (!config.scaling) return;
    const CodeRange codes = ChannelCodes(kind, config);
    // With signed: true the codes run from -2048 to 2047, so raw: [0, 4095] is refused at its
    // second point.
    for (double raw : {config.scaling->rawLow, config.scaling->rawHigh})
        if (raw < codes.low || raw > codes.high) {
            checks.ErrorAt(node["scale"]["raw"],
                           "the raw points of 'scale' must be codes of the channel, " +
                               std::to_string(codes.low) + " to " + std::to_string(codes.high) +
                               (config.signedCodes ? "" : " (signed: true takes -2048 to 2047)"));
            // A refused scale is dropped, so a scaling that stays on an output has both raw points
            // within the channel's codes.
            config.scaling.reset();
            return;
        }
}

// One channel of a reading: `analog` channels take units, a scaling and
// Home Assistant's classes; digital ones a name and a device class.
void ReadChannel(ConfigChecks& checks, const YAML::Node& node, const std::string& what,
                 const KindDescriptor& kind, int channel, ChannelConfig& config,
                 bool inline_ = false) {
    const bool analog = kind.shape == ValueShape::Analog;
    const bool output = IsOutput(kind, channel);
    // An inline channel shares its mapping with `interval_ms`. ReadPollSection has already checked
    // those keys, and a second check here would refuse `interval_ms`.
    if (!inline_) {
        // Analog outputs take `signed` where analog inputs take `state_class`; the other analog
        // keys are the same.
        const bool ok = analog ? (output ? checks.KnownKeys(node, what,
                                                            {"name", "unit", "scale", "decimals",
                                                             "device_class", "signed"})
                                         : checks.KnownKeys(node, what,
                                                            {"name", "unit", "scale", "decimals",
                                                             "device_class", "state_class"}))
                               : checks.KnownKeys(node, what, {"name", "device_class"});
        if (!ok) return;
    }
    if (auto name = checks.LabelOf(node, "name", 64)) config.name = *name;
    if (analog) {
        if (auto unit = checks.LabelOf(node, "unit", 16)) config.unit = *unit;
        if (node["scale"]) config.scaling = ReadScale(checks, node["scale"]);
        if (node["decimals"]) {
            // Tests for the key and not for the scaling, so a `scale` that was refused does not
            // bring a second message about `decimals`.
            if (!node["scale"]) checks.ErrorAt(node["decimals"], "'decimals' needs a 'scale'");
            if (auto decimals = checks.IntOf(node, "decimals", 0, 6)) config.decimals = *decimals;
        }
        // Needs the scaling read above, which it may reset.
        if (output) CheckOutputCodes(checks, node, kind, config);
    }
    if (auto deviceClass = checks.TextOf(node, "device_class", false)) {
        config.deviceClass = *deviceClass;
        const YAML::Node at = node["device_class"];
        if (analog) {
            const AnalogDeviceClass* known = FindAnalogDeviceClass(*deviceClass);
            std::vector<const char*> names;
            // The names are gathered only to list the choices in the message below.
            for (const AnalogDeviceClass& c : AnalogDeviceClasses()) names.push_back(c.name);
            if (!known) {
                checks.ErrorAt(at, "unknown device_class '" + *deviceClass +
                                       "' of an analog channel (" + Joined(names) + ")");
            } else if (config.unit.empty() ? !known->unitOptional
                                           : !Listed(known->units, config.unit)) {
                // Reached when no unit is given to a class that needs one, or when the given unit
                // is not in the class's list. It depends on `unit` having been read earlier, and
                // points at `unit` when there is one, else at the class.
                checks.ErrorAt(
                    node["unit"] ? node["unit"] : at,
                    "device_class '" + *deviceClass + "' takes the unit " +
                        (known->units.empty()
                             ? std::string("none")
                             : Joined(known->units) + (known->unitOptional ? " or none" : "")) +
                        (config.unit.empty() ? ", and 'unit' is missing"
                                             : ", not '" + config.unit + "'"));
            }
        } else {
            // A digital output is checked against the switch classes, a digital input against the
            // binary sensor ones.
            const auto& names = output ? SwitchDeviceClasses() : BinarySensorDeviceClasses();
            if (!Listed(names, *deviceClass))
                checks.ErrorAt(at, "unknown device_class '" + *deviceClass + "' of a digital " +
                                       (output ? "output" : "input") + " (" + Joined(names) + ")");
        }
    }
    // The key checks let `state_class` through for analog inputs only, so other channels find
    // nothing here.
    if (auto stateClass = checks.TextOf(node, "state_class", false)) {
        config.stateClass = *stateClass;
        if (!Listed(SensorStateClasses(), *stateClass))
            checks.ErrorAt(node["state_class"], "unknown state_class '" + *stateClass + "' (" +
                                                    Joined(SensorStateClasses()) + ")");
        else if (!config.deviceClass.empty() && *stateClass != "measurement")
            checks.ErrorAt(node["state_class"],
                           "with a device_class the state_class is 'measurement'");
    }
}

// channels: {1: {...}, 3: {...}} (analog) or {in1: {...}, out: {...}} (pins).
void ReadChannels(ConfigChecks& checks, const YAML::Node& node, const KindDescriptor& kind,
                  PollConfig& poll) {
    const std::string what = std::string("poll.") + kind.key + ".channels";
    if (!node.IsMap()) {
        checks.ErrorAt(node, "'channels' must be a mapping of channels to their settings");
        return;
    }
    // Sized for every channel of the kind before any is read, so the index below fits and a
    // channel not named keeps its defaults. Without a `channels` mapping the list stays empty.
    poll.channels.resize(static_cast<std::size_t>(kind.channels));
    std::set<int> seen;
    for (const auto& entry : node) {
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "";
        int channel = 0;
        // Channels count from 1, which leaves 0 free to mean that no label matched.
        for (int i = 1; i <= kind.channels; ++i)
            if (key == ChannelLabel(kind, i)) channel = i;
        if (channel == 0) {
            std::string list;
            for (int i = 1; i <= kind.channels; ++i)
                list += (i > 1 ? ", " : "") + ChannelLabel(kind, i);
            // The key is repeated in the message only when it is a plain name of at most 16
            // characters; other text is left out.
            checks.ErrorAt(entry.first,
                           "unknown channel" +
                               (IsPlainName(key, 16) ? " '" + key + "'" : std::string()) + " in " +
                               what + " (channels: " + list + ")");
            continue;
        }
        // The first entry for a channel stands; a later one is reported and not read.
        if (!seen.insert(channel).second) {
            checks.ErrorAt(entry.first, "channel '" + key + "' given twice in " + what);
            continue;
        }
        // Channel 3 fills poll.channels[2].
        ReadChannel(checks, entry.second, what + "." + key, kind, channel,
                    poll.channels[static_cast<std::size_t>(channel - 1)]);
    }
}

}  // namespace

void ReadPollSection(const YAML::Node& node, ConfigChecks& checks, ModuleConfig& module) {
    std::vector<const char*> keys;
    for (const KindDescriptor& kind : kReadingKinds) keys.push_back(kind.key);
    if (!checks.KnownKeys(node, "poll", keys)) return;
    for (const KindDescriptor& kind : kReadingKinds) {
        const YAML::Node entry = node[kind.key];
        if (!entry) continue;
        const std::string what = std::string("poll.") + kind.key;
        // A deadband belongs to analog kinds without outputs; on other kinds the key checks below
        // refuse `deadband` and `max_interval_s`.
        const bool deadband = kind.shape == ValueShape::Analog && kind.outputs == 0;
        bool ok = false;
        switch (kind.shape) {
            case ValueShape::Analog:
                ok = deadband ? checks.KnownKeys(
                                    entry, what,
                                    {"interval_ms", "deadband", "max_interval_s", "channels"})
                              : checks.KnownKeys(entry, what, {"interval_ms", "channels"});
                break;
            case ValueShape::State:
                ok = checks.KnownKeys(entry, what, {"interval_ms", "name", "device_class"});
                break;
            case ValueShape::Labelled:
                ok = checks.KnownKeys(entry, what, {"interval_ms", "channels"});
                break;
        }
        if (!ok) continue;
        // The 1000 ms merely fills the field when `interval_ms` is missing or refused, and both
        // cases are reported as errors.
        PollConfig poll{kind.kind, 1000, std::nullopt, {}};
        if (!entry["interval_ms"]) checks.ErrorAt(entry, "missing key 'interval_ms'");
        // From 10 ms to one day in milliseconds.
        if (auto interval = checks.IntOf(entry, "interval_ms", 10, 86400000))
            poll.intervalMs = *interval;
        if (deadband) {
            poll.deadband = checks.IntOf(entry, "deadband", 0, 65535);
            poll.maxIntervalS = checks.IntOf(entry, "max_interval_s", 1, 86400);
            // Seconds are compared with milliseconds: at interval_ms 5000, a max_interval_s of 4
            // gives 4000 and is refused, while 5 gives 5000 and passes.
            if (poll.maxIntervalS && !poll.deadband)
                checks.ErrorAt(entry["max_interval_s"],
                               "'max_interval_s' needs a 'deadband' (without "
                               "one every reading is published)");
            else if (poll.maxIntervalS &&
                     static_cast<long>(*poll.maxIntervalS) * 1000 < poll.intervalMs)
                checks.ErrorAt(entry["max_interval_s"],
                               "'max_interval_s' must be at least the poll interval");
        }
        // A State kind has a single channel, whose name and class stand directly in the entry.
        if (kind.shape == ValueShape::State) {
            poll.channels.resize(1);
            ReadChannel(checks, entry, what, kind, 1, poll.channels[0], true);
        } else if (entry["channels"]) {
            ReadChannels(checks, entry["channels"], kind, poll);
        }
        // Stored last, because the list takes a copy and later changes to `poll` would be lost.
        module.polls.push_back(poll);
    }
    // Counts the keys in the file and not module.polls, so a section whose entries were all
    // refused does not get this message too.
    if (node.size() == 0)
        checks.ErrorAt(node, "'poll' names nothing to read (" + Joined(keys) + ")");
}

}  // namespace qmgw
