/*
 * Turns a reading into its JSON payload and decides whether new values differ enough from earlier
 * ones to count as a change.
 */
#include "readings.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "time_text.h"

namespace qmgw {

std::string ReadingPayload(const Reading& reading) {
    nlohmann::ordered_json payload;
    // ordered_json keeps the order of insertion, so the time comes first.
    payload["time"] = IsoTime(reading.time);
    switch (reading.kind) {
        case ReadingKind::AnalogInputs:
        case ReadingKind::AnalogOutputs: payload["values"] = reading.values; break;
        case ReadingKind::DigitalInput:
        // at() throws if the reading holds fewer values than its kind needs.
        case ReadingKind::DigitalOutput: payload["value"] = reading.values.at(0); break;
        case ReadingKind::Pins:
            payload["in1"] = reading.values.at(0);
            payload["in2"] = reading.values.at(1);
            payload["out"] = reading.values.at(2);
            break;
    }
    return payload.dump();
}

bool BeyondDeadband(const std::vector<int>& last, const std::vector<int>& now,
                    const std::optional<int>& deadband) {
    // Without a deadband, or with a different number of values, everything counts as a change.
    if (!deadband || last.size() != now.size()) return true;
    // One value is enough, and it must exceed the deadband: with 5, going from 100 to 105 is no
    // change, to 106 it is.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (std::abs(now[i] - last[i]) > *deadband) return true;
    return false;
}

}  // namespace qmgw
