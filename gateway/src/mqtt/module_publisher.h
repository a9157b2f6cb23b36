// The MQTT face's sink for one module: its readings as retained JSON on
// PREFIX/MODULE/KIND (and, with value topics, each analog channel in units
// on PREFIX/MODULE/KIND/N), its status and its failure. Topics are built
// once; payloads are written into this sink's own buffer on the module's
// worker thread, so a reading costs no allocation but the finished text.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/command_path.h"
#include "core/module_sink.h"
#include "core/payload_writer.h"
#include "mqtt/publisher.h"
#include "mqtt/topics.h"

namespace qmgw {

class ModulePublisher : public ModuleSink {
  public:
    ModulePublisher(const ModuleConfig& module, const Topics& topics, Publisher& publisher,
                    bool valueTopics, std::shared_ptr<DeliveryCount> delivery);

    void OnReading(const KindDescriptor& kind, const PollConfig& poll,
                   const std::vector<int>& values,
                   std::chrono::system_clock::time_point time) override;
    void OnStatus(ModuleStatus status) override;
    void OnFailure(int code, std::chrono::system_clock::time_point time) override;

  private:
    struct KindTopics {
        std::string reading;
        std::vector<std::string> channels;  // with value topics, analog kinds only
    };

    Publisher& publisher_;
    std::shared_ptr<DeliveryCount> delivery_;
    std::string statusTopic_;
    std::string failureTopic_;
    std::array<KindTopics, kAllReadingKinds.size()> topics_;
    PayloadWriter writer_;
};

// The answer to a command as the MQTT face gives it: on PREFIX/MODULE/result,
// and, when the command named one (MQTT 5), on its response topic with the
// request's correlation data. `responseTopic` must have been checked.
AnswerFn PublishAnswer(Publisher& publisher, std::string resultTopic, std::string responseTopic,
                       std::string correlationData);

}  // namespace qmgw
