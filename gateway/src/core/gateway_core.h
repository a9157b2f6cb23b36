// The gateway's core: one worker per configured module, the latest state of
// each, and the command path. The faces (MQTT, Modbus, the web page) see the
// modules only through this class and the sinks they hand it; they never
// see a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/command_path.h"
#include "core/config.h"
#include "core/core_view.h"
#include "core/device_access.h"
#include "core/module_sink.h"
#include "core/module_state.h"
#include "core/refusal_log.h"

namespace qmgw {

class ModuleWorker;

// What a reload did to the modules.
struct ModuleChanges {
    std::vector<ModuleConfig> removed;   // no longer configured (stopped)
    std::vector<std::string> restarted;  // kept, with new settings
    std::vector<std::string> started;    // new
    std::size_t kept = 0;                // unchanged, left running
};

class GatewayCore : public CoreView {
  public:
    // `device` and every factory must outlive the core.
    GatewayCore(DeviceAccess& device, std::vector<ModuleSinkFactory*> faces = {});
    // A face that wants sinks, added before the first Apply.
    void AddFace(ModuleSinkFactory* face) { faces_.push_back(face); }
    ~GatewayCore() override;
    GatewayCore(const GatewayCore&) = delete;
    GatewayCore& operator=(const GatewayCore&) = delete;

    // Makes and starts the workers of `config` (the first call), or brings
    // the running ones in line with it (a reload): workers of modules
    // removed or changed are stopped, all at once, before those of new or
    // changed modules start. `restartAll`: every worker is made anew (the
    // faces' settings for every module changed).
    ModuleChanges Apply(const Config& config, bool restartAll = false);

    // The configured modules, in the configuration's order.
    std::vector<ModuleConfig> Modules() const override;
    // Copies a module's latest state; false for a name not configured.
    bool Latest(const std::string& module, ModuleState& state) const override;

    // Hands a command in. False when the module is not configured or the
    // levels name no command or reading of it ("xx/set", "ai/set"): then
    // `done` is never called. Otherwise `done` gets exactly one answer (see
    // AnswerFn); a command that does not parse (RC_BAD_ARGUMENT with the
    // parser's text, logged), a full queue ("module busy: ...") and a core
    // that is stopping are answered at once.
    bool TrySubmit(CommandRequest request, AnswerFn done);
    // The same for a face that has an answer for everything: a module or
    // command not configured (a reload took it away since the face saw
    // it) is answered as not carried out.
    void Submit(CommandRequest request, AnswerFn done) override;

    // The supervisor's last sign of life (the broker connection up, or its
    // heartbeat), told by the face that watches it every few hundred
    // milliseconds. A module with a safe state gets it once its `after_s`
    // have passed since; once per loss: only a new sign of life arms it again.
    void SupervisorSeen(std::chrono::steady_clock::time_point lastSeen,
                        std::chrono::steady_clock::time_point now);

    // No new commands from now on; every worker told to stop at once, then
    // all waited for, until `bound` has passed. Commands still queued are
    // answered "the gateway is stopping: command not carried out", also
    // those of a worker still in a call at the bound. Returns how many
    // workers were still in a call: those are kept (the calls return into
    // them), so the process must end without waiting for them.
    std::size_t Stop(std::chrono::milliseconds bound = std::chrono::seconds(5));

  private:
    DeviceAccess& device_;
    std::vector<ModuleSinkFactory*> faces_;
    mutable std::mutex mutex_;
    Config config_;
    void LogRefusal(const CommandRequest& request, const std::string& error);
    std::map<std::string, std::unique_ptr<ModuleWorker>> workers_;
    // Workers still in a call at the stop's bound.
    std::vector<std::unique_ptr<ModuleWorker>> abandoned_;
    // Per module with a safe state: the sign of life after which it was set.
    std::map<std::string, std::chrono::steady_clock::time_point> safeStateSetAfter_;
    bool accepting_ = true;
    RefusalLog refusals_;
};

}  // namespace qmgw
