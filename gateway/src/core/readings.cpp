/*
 * Turns the raw codes of one reading into a JSON payload or a plain number, and decides whether a
 * new reading differs enough from the last one. Raw codes pass through ShownCode first, so signed
 * channels appear as negative numbers, and ScaledValue then applies the channel's scaling if there
 * is one.
 */
#include "core/readings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qmgw {

double ScaledValue(const ChannelConfig& channel, int raw) {
    // The sign has to be restored before scaling: on a signed channel raw 4095 is code -1, and
    // ToUnits must get -1, not 4095.
    const int code = ShownCode(channel, raw);
    return channel.scaling ? channel.scaling->ToUnits(code) : code;
}

void WriteReadingPayload(PayloadWriter& writer, const KindDescriptor& kind, const PollConfig& poll,
                         const std::vector<int>& values,
                         std::chrono::system_clock::time_point time) {
    writer.Begin(time);
    switch (kind.shape) {
        case ValueShape::Analog:
            writer.Key("values");
            writer.BeginArray();
            // Element i belongs to channel i + 1, since poll.Channel counts from 1. The "scaled"
            // array below keeps the same order, so both arrays can be read by the same index.
            for (std::size_t i = 0; i < values.size(); ++i)
                writer.Whole(ShownCode(poll.Channel(static_cast<int>(i) + 1), values[i]));
            writer.EndArray();
            writer.Key("scaled");
            writer.BeginArray();
            for (std::size_t i = 0; i < values.size(); ++i) {
                const ChannelConfig& channel = poll.Channel(static_cast<int>(i) + 1);
                writer.Fixed(ScaledValue(channel, values[i]), ValueDecimals(channel));
            }
            writer.EndArray();
            break;
        case ValueShape::State:
            writer.Key("value");
            writer.Whole(values.empty() ? 0 : values[0]);
            break;
        case ValueShape::Labelled:
            // Stops at the shorter of values and labels, so a surplus value is dropped rather than
            // read past the label array.
            for (std::size_t i = 0; i < values.size() && i < kind.labels.size(); ++i) {
                writer.Key(kind.labels[i]);
                writer.Whole(values[i]);
            }
            break;
    }
    writer.End();
}

void WritePlainValue(PayloadWriter& writer, const ChannelConfig& channel, int raw) {
    writer.Clear();
    writer.Fixed(ScaledValue(channel, raw), ValueDecimals(channel));
}

std::string PlainValue(const ChannelConfig& channel, int raw) {
    PayloadWriter writer;
    WritePlainValue(writer, channel, raw);
    return writer.Text();
}

bool BeyondDeadband(const std::vector<int>& last, const std::vector<int>& now,
                    const std::optional<int>& deadband) {
    // Differing sizes cover the first reading, when last is empty, and also keep the loop below
    // from reading past the end of last.
    if (!deadband || last.size() != now.size()) return true;
    // The move must exceed the deadband: with a deadband of 5, a change from 100 to 105 is held
    // back and one to 106 is published. One such channel is enough.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (std::abs(now[i] - last[i]) > *deadband) return true;
    return false;
}

}  // namespace qmgw
