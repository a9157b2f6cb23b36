/*
 * Runs the gateway from opening the device library to closing it. Commands come in through the
 * session's callback, which finds the module's worker by name, parses the payload and queues the
 * command with that worker, or answers at once if it is refused or the queue is full. The workers
 * share one device object and publish through the one session, so the session is built before
 * them. The main thread then waits for a stop signal or a fatal session fault, and takes things
 * down in a fixed order.
 */
#include "gateway.h"

#include <signal.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "Qm_Nio.h"
#include "commands.h"
#include "device_access.h"
#include "home_assistant.h"
#include "log.h"
#include "module_worker.h"
#include "mqtt_session.h"
#include "result_names.h"
#include "topics.h"

namespace qmgw {
namespace {

// Answers a command at once, without the module: refused or not taken.
void Answer(Publisher& publisher, const Topics& topics, const std::string& module,
            const IncomingCommand& incoming, const std::string& commandName,
            const std::optional<int>& code, const std::string& error) {
    const std::string answer = ResultPayload(commandName, std::nullopt, code, error);
    publisher.Publish(Message{topics.Result(module), answer, false, 1, ""});
    // A sender that named a response topic gets the same answer there too, with its correlation
    // data so that it can match answer to request.
    if (!incoming.responseTopic.empty())
        publisher.Publish(
            Message{incoming.responseTopic, answer, false, 1, incoming.correlationData});
}

}  // namespace

int RunGateway(const Config& config) {
    const int opened = Qm_Open();
    if (opened != RC_OK) {
        LogLine("cannot open the device library: " + ResultText(opened) +
                " (it needs exactly one network interface besides loopback)");
        return 1;
    }
    const Topics topics(config.topicPrefix);
    LibraryDeviceAccess device;
    std::map<std::string, ModuleWorker*> byName;
    std::vector<std::unique_ptr<ModuleWorker>> workers;
    std::vector<std::string> filters;
    for (const ModuleConfig& module : config.modules)
        for (const std::string& filter : topics.CommandFilters(module)) filters.push_back(filter);

    // Declared ahead of the callback, which captures it by reference and dereferences it to
    // answer. It is still null here, so no command may arrive before the session has been built.
    std::unique_ptr<MqttSession> session;
    auto onCommand = [&](const IncomingCommand& incoming) {
        std::string module, rest;
        if (!topics.SplitModuleTopic(incoming.topic, module, rest)) return;
        const auto found = byName.find(module);
        if (found == byName.end()) return;  // not one of ours: ignored
        ParsedCommand parsed = ParseCommand(found->second->Module(), rest, incoming.payload);
        if (parsed.ignored) return;
        // A refusal is logged and answered with RC_BAD_ARGUMENT, though the library was never
        // called.
        if (!parsed.command) {
            LogLine("module " + module + ": command " + rest + " refused: " + parsed.error);
            Answer(*session, topics, module, incoming, rest, RC_BAD_ARGUMENT, parsed.error);
            return;
        }
        parsed.command->responseTopic = incoming.responseTopic;
        parsed.command->correlationData = incoming.correlationData;
        // A full queue is not a library failure, so the answer carries no code, just the text.
        if (!found->second->Submit(*parsed.command))
            Answer(*session, topics, module, incoming, rest, std::nullopt,
                   "module busy: " + std::to_string(kMaxQueuedCommands) + " commands are waiting");
    };

    int status = 0;
    try {
        session = std::make_unique<MqttSession>(
            config.broker, topics.GatewayStatus(config.broker.clientId), filters,
            64 + config.modules.size() * 48, onCommand);
    } catch (const std::exception& error) {
        // No worker exists yet at this point, so the library is the one thing to close before
        // returning.
        LogLine(error.what());
        Qm_Close();
        return 1;
    }
    for (const ModuleConfig& module : config.modules) {
        // The vector owns the workers and byName holds plain pointers to them. These stay valid
        // when the vector grows, because only the unique_ptrs move. The map must be complete
        // before session->Start, as the callback reads it without a lock.
        workers.push_back(
            std::make_unique<ModuleWorker>(module, topics, config.offlineAfter, device, *session));
        byName[module.name] = workers.back().get();
    }
    if (config.homeAssistantDiscovery)
        for (const Message& message : HomeAssistantConfigs(config, topics))
            session->Publish(message);

    const std::size_t count = config.modules.size();
    LogLine("starting: " + std::to_string(count) + (count == 1 ? " module" : " modules") +
            ", topics under " + config.topicPrefix + "/");
    session->Start();
    // Each worker gets its own fraction of 1: four workers start with 0, 0.25, 0.5 and 0.75.
    // Without the cast to double the integer division would give 0 for all of them.
    for (std::size_t i = 0; i < workers.size(); ++i)
        workers[i]->Start(static_cast<double>(i) / workers.size());

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    const timespec tick{0, 200 * 1000 * 1000};
    for (;;) {
        // Waits at most 200 ms. A timeout returns -1, which matches neither signal, so the loop
        // goes on to check the session. The signals must be blocked in every thread, or their
        // default action could end the process before this call takes them.
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGTERM || signal == SIGINT) {
            LogLine(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            break;
        }
        if (session->Failed()) {
            LogLine(session->FatalError());
            status = 1;
            break;
        }
    }
    session->Stop();
    // The workers hold a reference to the session and use the library through device, so they are
    // stopped before the session is destroyed and the library closed.
    for (auto& worker : workers) worker->Stop();
    for (auto& worker : workers) {
        const WorkerStats& stats = worker->Stats();
        LogLine("module " + worker->Module().name + ": " + std::to_string(stats.polls.load()) +
                " polls, " + std::to_string(stats.published.load()) + " readings published, " +
                std::to_string(stats.failed.load()) + " failed, " +
                std::to_string(stats.skipped.load()) + " slots skipped");
    }
    session.reset();
    Qm_Close();
    return status;
}

}  // namespace qmgw
