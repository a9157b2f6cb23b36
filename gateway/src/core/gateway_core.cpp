#include "core/gateway_core.h"

#include <algorithm>

#include "core/commands.h"
#include "core/log.h"
#include "core/module_worker.h"
#include "core/result_codes.h"
#include "core/result_names.h"

namespace qmgw {

namespace {

// Workers that were still in a call when their core went away. The call
// returns into its worker, so the worker must outlive the core: they are
// kept here, in a list that is never destroyed (a thread may still run at
// the process's end), and freed once their call has returned.
struct AbandonedWorkers {
    std::mutex mutex;
    std::vector<std::unique_ptr<ModuleWorker>> workers;

    static AbandonedWorkers& Get() {
        static AbandonedWorkers* kept = new AbandonedWorkers;
        return *kept;
    }

    // Takes `more` and frees every kept worker whose call has returned
    // since (those of `more` too).
    void Keep(std::vector<std::unique_ptr<ModuleWorker>> more) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& worker : more) workers.push_back(std::move(worker));
        const auto now = std::chrono::steady_clock::now();
        workers.erase(std::remove_if(workers.begin(), workers.end(),
                                     [now](const std::unique_ptr<ModuleWorker>& worker) {
                                         return worker->JoinUntil(now);
                                     }),
                      workers.end());
    }
};

}  // namespace

GatewayCore::GatewayCore(DeviceAccess& device, std::vector<ModuleSinkFactory*> faces)
    : device_(device), faces_(std::move(faces)) {}

GatewayCore::~GatewayCore() {
    Stop();
    if (!abandoned_.empty()) AbandonedWorkers::Get().Keep(std::move(abandoned_));
}

ModuleChanges GatewayCore::Apply(const Config& config, bool restartAll) {
    ModuleChanges changes;
    std::map<std::string, const ModuleConfig*> wanted;
    for (const ModuleConfig& module : config.modules) wanted[module.name] = &module;
    const bool everyModule = restartAll || config.offlineAfter != config_.offlineAfter;

    // Take the workers that go out of the routing first, then stop them all
    // at once (each may be in a library call).
    std::vector<std::unique_ptr<ModuleWorker>> leaving;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto keep = wanted.find(it->first);
            if (!everyModule && keep != wanted.end() && *keep->second == it->second->Module()) {
                ++it;
                ++changes.kept;
                continue;
            }
            if (keep == wanted.end())
                changes.removed.push_back(it->second->Module());
            else
                changes.restarted.push_back(it->first);
            leaving.push_back(std::move(it->second));
            it = workers_.erase(it);
        }
    }
    for (auto& worker : leaving) worker->RequestStop();
    for (auto& worker : leaving) worker->Join();
    leaving.clear();

    // The faces are asked for their sinks without the core's lock held: a
    // face may hold its own lock while it calls the core.
    std::vector<ModuleConfig> missing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = config;
        for (const ModuleConfig& module : config_.modules)
            if (!workers_.count(module.name)) missing.push_back(module);
    }
    std::vector<std::unique_ptr<ModuleWorker>> made;
    for (const ModuleConfig& module : missing) {
        std::vector<std::unique_ptr<ModuleSink>> sinks;
        for (ModuleSinkFactory* face : faces_) sinks.push_back(face->SinkFor(module));
        made.push_back(
            std::make_unique<ModuleWorker>(module, config.offlineAfter, device_, std::move(sinks)));
        if (std::find(changes.restarted.begin(), changes.restarted.end(), module.name) ==
            changes.restarted.end())
            changes.started.push_back(module.name);
    }
    std::vector<ModuleWorker*> starting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& worker : made) {
            starting.push_back(worker.get());
            workers_[worker->Module().name] = std::move(worker);
        }
    }
    // Each module's first polls spread over the interval, so that the
    // modules do not all fall on the same moment.
    for (std::size_t i = 0; i < starting.size(); ++i)
        starting[i]->Start(static_cast<double>(i) / static_cast<double>(starting.size()));
    return changes;
}

std::vector<ModuleConfig> GatewayCore::Modules() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.modules;
}

bool GatewayCore::Latest(const std::string& module, ModuleState& state) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = workers_.find(module);
    if (found == workers_.end()) return false;
    state = found->second->Latest();
    return true;
}

void GatewayCore::LogRefusal(const CommandRequest& request, const std::string& error) {
    const std::string text = "command " + request.command + " refused: " + error +
                             (request.origin.empty() ? "" : " (" + request.origin + ")");
    const std::string line = refusals_.Line(request.module, text, RefusalLog::Clock::now());
    if (!line.empty()) LogLine(LogLevel::Warning, line);
}

void GatewayCore::Submit(CommandRequest request, AnswerFn done) {
    const std::string module = request.module, command = request.command;
    if (!TrySubmit(std::move(request), done))
        done(CommandAnswer{command, std::nullopt, std::nullopt,
                           "module '" + module + "' has no command " + command + " now"});
}

bool GatewayCore::TrySubmit(CommandRequest request, AnswerFn done) {
    std::optional<CommandAnswer> refusal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = workers_.find(request.module);
        if (found == workers_.end()) return false;
        ModuleWorker& worker = *found->second;
        ParsedCommand parsed = ParseCommand(worker.Module(), request.command, request.payload);
        if (parsed.ignored) return false;
        if (!accepting_) {
            refusal = CommandAnswer{request.command, std::nullopt, std::nullopt,
                                    "the gateway is stopping: command not carried out"};
        } else if (!parsed.command) {
            LogRefusal(request, parsed.error);
            refusal = CommandAnswer{request.command, std::nullopt, kRC_BAD_ARGUMENT, parsed.error};
        } else {
            parsed.command->expires = request.expires;
            if (!worker.Submit(*parsed.command, done))
                refusal = CommandAnswer{
                    request.command, std::nullopt, std::nullopt,
                    "module busy: " + std::to_string(kMaxQueuedCommands) + " commands are waiting"};
        }
    }
    if (refusal) done(*refusal);
    return true;
}

void GatewayCore::SupervisorSeen(std::chrono::steady_clock::time_point lastSeen,
                                 std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_) return;
    for (const ModuleConfig& module : config_.modules) {
        if (!module.safeState || now - lastSeen < std::chrono::seconds(module.safeState->afterS))
            continue;
        const auto set = safeStateSetAfter_.find(module.name);
        if (set != safeStateSetAfter_.end() && set->second == lastSeen) continue;
        safeStateSetAfter_[module.name] = lastSeen;
        const auto worker = workers_.find(module.name);
        if (worker == workers_.end()) continue;
        std::vector<Command> commands;
        for (const auto& entry : module.safeState->commands) {
            ParsedCommand parsed = ParseCommand(module, entry.first, entry.second);
            if (parsed.command) commands.push_back(*parsed.command);
        }
        const std::string lost = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(now - lastSeen).count());
        LogLine(LogLevel::Warning, "module " + module.name + ": supervisor lost for " + lost +
                                       " s: setting the safe state");
        const std::string name = module.name;
        worker->second->ApplySafeState(std::move(commands), [name](const CommandAnswer& answer) {
            const bool done = answer.code && *answer.code == 0;
            LogLine(done ? LogLevel::Notice : LogLevel::Warning,
                    "module " + name + ": safe state " + answer.command + ": " +
                        (answer.code ? ResultName(*answer.code) : std::string("not carried out")) +
                        (answer.error.empty() ? "" : " (" + answer.error + ")"));
        });
    }
}

std::size_t GatewayCore::Stop(std::chrono::milliseconds bound) {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accepting_ = false;
        for (auto& entry : workers_) {
            entry.second->RequestStop();
            names.push_back(entry.first);
        }
    }
    // Every worker told at once, then all waited for, so that the stop takes
    // one bound at most, whatever their number and whatever a module does
    // (one that drips its reply byte by byte would hold a call for long).
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t stuck = 0;
    for (const std::string& name : names) {
        ModuleWorker* worker;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            worker = workers_.at(name).get();
        }
        if (worker->JoinUntil(deadline)) continue;
        ++stuck;
        LogLine(LogLevel::Warning,
                "module " + name + ": still in a call at the stop's bound; not waited for");
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_.push_back(std::move(workers_.at(name)));
        workers_.erase(name);
    }
    return stuck;
}

}  // namespace qmgw
