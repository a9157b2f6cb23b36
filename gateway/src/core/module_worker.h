// One module's worker thread: polls each configured reading on its own
// interval, runs the commands for the module, and keeps the module's status.
// Each module has its own thread, so a silent or slow module delays only its
// own polls.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command_path.h"
#include "core/commands.h"
#include "core/config.h"
#include "core/device_access.h"
#include "core/module_sink.h"
#include "core/module_state.h"
#include "core/reading_kinds.h"

namespace qmgw {

// Commands waiting for one module beyond this are answered "busy" at once.
constexpr std::size_t kMaxQueuedCommands = 16;
// Requests for a reading now (.../get): at most one per module in this time.
constexpr std::chrono::milliseconds kGetPause{1000};

// A module's counts. Every poll ends as exactly one of: failed, held back
// by the deadband, or handed to the faces' sinks.
struct WorkerStats {
    std::atomic<std::uint64_t> polls{0};    // polls made (in their slot or late)
    std::atomic<std::uint64_t> skipped{0};  // slots passed over because a poll ran long
    std::atomic<std::uint64_t> late{
        0};  // polls that started more than an interval after their slot
    std::atomic<std::uint64_t> failed{0};     // polls that failed
    std::atomic<std::uint64_t> published{0};  // readings handed to the sinks
    std::atomic<std::uint64_t> held{0};       // readings the deadband held back
    // Wall time of the last successful exchange, milliseconds since the epoch (0: none).
    std::atomic<std::int64_t> lastSuccessMs{0};
};

class ModuleWorker {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // A module given by MAC that stays silent is searched for again at most
    // once per `rediscoveryPause` (each search is a broadcast that waits a
    // reply timeout). The worker owns the faces' sinks (nulls are left out)
    // and calls them on its thread.
    ModuleWorker(ModuleConfig module, int offlineAfter, DeviceAccess& device,
                 std::vector<std::unique_ptr<ModuleSink>> sinks,
                 std::chrono::milliseconds rediscoveryPause = std::chrono::seconds(5));
    ~ModuleWorker();
    ModuleWorker(const ModuleWorker&) = delete;
    ModuleWorker& operator=(const ModuleWorker&) = delete;

    // `phase` in [0, 1): each reading's first poll comes that part of its
    // interval after now, so that the modules' polls spread over the interval
    // instead of all falling on the same moment.
    void Start(double phase = 0);
    // Asks the thread to end after the call in progress: the commands still
    // waiting are answered "stopping" and not carried out. Returns at once,
    // so that every worker can be told before any is waited for.
    void RequestStop();
    // Waits for the thread's end (bounded by the library's reply timeout for
    // the call in progress, and the reading that follows a command).
    void Join();
    // The same, until `deadline`: false when the thread is still in a call
    // then. Its waiting commands are answered "stopping" all the same; the
    // worker must then be kept alive until the process ends, since the
    // call will return into it.
    bool JoinUntil(SteadyTime deadline);
    void Stop() {
        RequestStop();
        Join();
    }

    // Queues a checked command, whose answer goes to `done`; false (and
    // `done` not called) when kMaxQueuedCommands are waiting or the worker
    // is stopping. A command that sets an output cancels a safe state still
    // pending.
    bool Submit(Command command, AnswerFn done);
    // Sets the outputs to the module's safe state (checked commands, each
    // answered to `done`): at once, ahead of the queue, when the module is
    // online; else as soon as it answers again, unless a command that sets
    // an output comes first.
    void ApplySafeState(std::vector<Command> commands, AnswerFn done);

    const ModuleConfig& Module() const { return module_; }
    const WorkerStats& Stats() const { return stats_; }
    // A copy of the module's latest state; the lock is held only to copy.
    ModuleState Latest() const;

    // One step of the thread's loop, for the tests: runs the next queued
    // command, or else every poll that is due at `now` (earliest slot first).
    // False: nothing to do.
    bool Step(SteadyTime now);
    // When the next poll is due.
    SteadyTime NextDue() const;

  private:
    struct Schedule {
        const KindDescriptor* kind;
        const PollConfig* poll;
        std::chrono::milliseconds interval;
        SteadyTime next;
        std::vector<int> values;         // the read's buffer, reused
        std::vector<int> lastPublished;  // for the deadband
        SteadyTime lastPublishedAt{};    // for max_interval_s
    };

    void Run();
    void AnswerWaitingAsStopping();
    struct Queued {
        Command command;
        AnswerFn done;
    };
    void Answer(const Queued& queued, const std::optional<int>& code, const std::string& error);
    // The command being carried out is answered once: by its worker, or by
    // a stop that could not wait for it (whichever takes it first).
    void AnswerInFlight(const std::optional<int>& code, const std::string& error);
    // The library's code of the read (0: read; the reading is published
    // unless the deadband holds it back, or `always`).
    int Poll(Schedule& schedule, SteadyTime slot, bool always = false);
    Schedule* Find(ReadingKind kind);
    void Execute(const Command& command);
    bool EnsureAddress();
    // Whether the module that answers at the address is the configured one
    // (modules with a mac only): after an exchange from the neighbour table,
    // before a command by discovery. On a mismatch: offline, and searched for.
    enum class Identity { Same, Other, Unchecked };
    Identity StillTheModule();
    void NoteUnchecked(const std::string& why);
    bool ConfirmedBeforeCommand(int& code, std::string& error);
    void NoteMismatch(const std::string& found);
    void NoteSuccess();
    void NoteFailure(int code);
    void SetStatus(ModuleStatus status);
    void SetSafeState(SafeStateStatus status);
    // Moves a pending safe state ahead of the queue once the module is online.
    void ReleaseSafeState();
    void SetFailure(int code);
    // The latest state after a read (every read, also those the deadband holds).
    void Remember(const Schedule& schedule, std::chrono::system_clock::time_point time);

    ModuleConfig module_;
    const int offlineAfter_;
    const std::chrono::milliseconds rediscoveryPause_;
    DeviceAccess& device_;
    std::vector<std::unique_ptr<ModuleSink>> sinks_;

    std::string host_;  // empty while a module given by MAC has not been found
    SteadyTime lastDiscovery_{};
    SteadyTime lastGet_{};
    ModuleStatus status_ = ModuleStatus::Unknown;
    int failures_ = 0;
    int lastFailure_ = 0;
    bool uncheckedWarned_ = false;  // the code of the failure episode under way, 0: none
    std::vector<Schedule> schedules_;
    std::vector<Schedule*> due_;  // Step's list, reused

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> commands_;
    std::optional<Queued> inFlight_;
    std::vector<Queued> safePending_;  // a safe state waiting for the module to answer
    bool stopping_ = false;
    bool finished_ = false;  // the thread's loop has ended
    std::thread thread_;
    WorkerStats stats_;

    // What Latest copies: written by the worker's thread only.
    mutable std::mutex latestMutex_;
    ModuleState latest_;
};

}  // namespace qmgw
