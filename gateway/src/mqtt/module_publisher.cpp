/*
 * Turns one module's readings, status changes and failures into MQTT messages, and builds the
 * callback that answers a command. The constructor fixes the topic strings; later calls look them
 * up by reading kind, format a payload and hand a message to the publisher. Readings, statuses and
 * failures are retained, while answers are not.
 */
#include "mqtt/module_publisher.h"

#include <nlohmann/json.hpp>

#include "core/commands.h"
#include "core/readings.h"
#include "core/result_names.h"
#include "core/time_text.h"

namespace qmgw {

// The publisher is held by reference and must outlive this sink. Topics are fixed here, so a new
// prefix or value topics setting needs a new sink.
ModulePublisher::ModulePublisher(const ModuleConfig& module, const Topics& topics,
                                 Publisher& publisher, bool valueTopics,
                                 std::shared_ptr<DeliveryCount> delivery)
    : publisher_(publisher),
      delivery_(std::move(delivery)),
      statusTopic_(topics.ModuleStatus(module.name)),
      failureTopic_(topics.ModuleFailure(module.name)) {
    for (const PollConfig& poll : module.polls) {
        const KindDescriptor& kind = Describe(poll.kind);
        // Slots are indexed by kind; a kind without a poll keeps an empty reading topic.
        KindTopics& built = topics_[static_cast<std::size_t>(poll.kind)];
        built.reading = topics.Reading(module.name, poll.kind);
        if (valueTopics && kind.shape == ValueShape::Analog)
            for (int channel = 1; channel <= kind.channels; ++channel)
                built.channels.push_back(topics.ChannelValue(module.name, poll.kind, channel));
    }
}

void ModulePublisher::OnReading(const KindDescriptor& kind, const PollConfig& poll,
                                const std::vector<int>& values,
                                std::chrono::system_clock::time_point time) {
    const KindTopics& topics = topics_[static_cast<std::size_t>(kind.kind)];
    WriteReadingPayload(writer_, kind, poll, values, time);
    // Readings go out at QoS 0: the next poll brings a newer one anyway.
    publisher_.Publish(Message(topics.reading, writer_.Text(), true, 0, "", delivery_));
    // Index 0 holds channel 1. Without value topics the list is empty and nothing is sent; a short
    // `values` ends the loop early. Only the JSON message above carries the delivery count.
    for (std::size_t i = 0; i < topics.channels.size() && i < values.size(); ++i) {
        WritePlainValue(writer_, poll.Channel(static_cast<int>(i) + 1), values[i]);
        publisher_.Publish(Message(topics.channels[i], writer_.Text(), true, 0));
    }
}

void ModulePublisher::OnStatus(ModuleStatus status) {
    publisher_.Publish(
        Message{statusTopic_, status == ModuleStatus::Online ? "online" : "offline", true, 1, ""});
}

void ModulePublisher::OnFailure(int code, std::chrono::system_clock::time_point time) {
    // The end of an episode empties the retained failure.
    if (code == 0) {
        publisher_.Publish(Message{failureTopic_, "", true, 1, ""});
        return;
    }
    nlohmann::ordered_json failure;
    failure["time"] = IsoTime(time);
    // A MAC mismatch is reported with a null code, so subscribers must tell it by its name.
    failure["code"] =
        code == kMacMismatch ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(code);
    failure["name"] = FailureName(code);
    publisher_.Publish(Message{failureTopic_, failure.dump(), true, 1, ""});
}

AnswerFn PublishAnswer(Publisher& publisher, std::string resultTopic, std::string responseTopic,
                       std::string correlationData) {
    // The callback owns its strings but only refers to the publisher, which must still exist when
    // the answer comes.
    return
        [&publisher, resultTopic = std::move(resultTopic), responseTopic = std::move(responseTopic),
         correlationData = std::move(correlationData)](const CommandAnswer& answer) {
            const std::string payload = ResultPayload(answer);
            publisher.Publish(Message{resultTopic, payload, false, 1, ""});
            if (!responseTopic.empty())
                publisher.Publish(Message{responseTopic, payload, false, 1, correlationData});
        };
}

}  // namespace qmgw
