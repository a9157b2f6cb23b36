/*
 * Runs one module on one thread: Run sleeps until a stop, a command or a due slot, and Step then
 * carries out one command or the due polls. Device calls are made on that thread with no lock
 * held. mutex_ guards the queues, the command in flight and the stop flags; latestMutex_ guards
 * the state that Latest copies. Results pass through the Note methods, which keep the failure
 * episode and the status and tell the sinks of changes. The order of use is Start, then
 * RequestStop, then Join or JoinUntil.
 */
#include "core/module_worker.h"

#include <algorithm>

#include "core/log.h"
#include "core/readings.h"
#include "core/result_codes.h"
#include "core/result_names.h"

namespace qmgw {

ModuleWorker::ModuleWorker(ModuleConfig module, int offlineAfter, DeviceAccess& device,
                           std::vector<std::unique_ptr<ModuleSink>> sinks,
                           std::chrono::milliseconds rediscoveryPause)
    : module_(std::move(module)),
      offlineAfter_(offlineAfter),
      rediscoveryPause_(rediscoveryPause),
      device_(device),
      host_(module_.ip) {
    // A face that needs no sink gives null; dropping those here lets the later loops call each
    // sink unchecked.
    for (auto& sink : sinks)
        if (sink) sinks_.push_back(std::move(sink));
    const SteadyTime start = std::chrono::steady_clock::now();
    for (const PollConfig& poll : module_.polls) {
        const KindDescriptor& kind = Describe(poll.kind);
        // A schedule points into module_.polls, so that vector must not change while the worker
        // lives.
        Schedule schedule{&kind, &poll, std::chrono::milliseconds(poll.intervalMs), start, {},
                          {},    {}};
        schedule.values.reserve(static_cast<std::size_t>(kind.channels));
        schedules_.push_back(std::move(schedule));
    }
    // Step puts each schedule in due_ at most once, so this room is enough for good.
    due_.reserve(schedules_.size());
}

// The counts live apart from latest_ and are read after the lock is released, so they may be
// slightly newer than the values beside them.
ModuleState ModuleWorker::Latest() const {
    ModuleState state;
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        state = latest_;
    }
    state.counts.polls = stats_.polls;
    state.counts.failed = stats_.failed;
    state.counts.late = stats_.late;
    state.counts.skipped = stats_.skipped;
    state.counts.published = stats_.published;
    state.counts.held = stats_.held;
    state.counts.lastSuccessMs = stats_.lastSuccessMs;
    return state;
}

void ModuleWorker::Remember(const Schedule& schedule, std::chrono::system_clock::time_point time) {
    std::lock_guard<std::mutex> lock(latestMutex_);
    ReadingState& reading = latest_.readings[static_cast<std::size_t>(schedule.kind->kind)];
    reading.valid = true;
    // Capped at the size of the fixed array, so that the copy below cannot run past it.
    reading.count = static_cast<int>(std::min<std::size_t>(schedule.values.size(), kMaxChannels));
    std::copy_n(schedule.values.begin(), reading.count, reading.values.begin());
    reading.time = time;
    latest_.lastResult = 0;
    ++latest_.version;
}

// Null when the kind is not polled on this module; Execute depends on that answer.
ModuleWorker::Schedule* ModuleWorker::Find(ReadingKind kind) {
    for (Schedule& schedule : schedules_)
        if (schedule.kind->kind == kind) return &schedule;
    return nullptr;
}

ModuleWorker::~ModuleWorker() { Stop(); }

// `phase` is the share of each interval to wait before the first slot: 0.25 of 1000 ms puts it 250
// ms from now. The slots are set before the thread exists, since schedules_ has no lock.
void ModuleWorker::Start(double phase) {
    const SteadyTime start = std::chrono::steady_clock::now();
    for (Schedule& schedule : schedules_)
        schedule.next = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    schedule.interval * phase);
    thread_ = std::thread([this] { Run(); });
}

void ModuleWorker::RequestStop() {
    {
        // Set under the mutex, so that the worker cannot check the flag, miss the wake-up and then
        // sleep on. A device call under way is not interrupted; the flag is seen once Step
        // returns.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

// Waits without limit, so RequestStop must come first. A second call finds the thread joined
// already and only empties the queue.
void ModuleWorker::Join() {
    if (thread_.joinable()) thread_.join();
    AnswerWaitingAsStopping();  // for a worker that never ran
}

// A std::thread has no timed join, so this waits for finished_, which Run sets as it ends. A
// deadline already past makes it a plain check. After false the thread still runs inside this
// object, which must therefore be kept alive.
bool ModuleWorker::JoinUntil(SteadyTime deadline) {
    if (thread_.joinable()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return finished_; })) {
            // The two answer methods below lock mutex_ themselves; still holding it here would
            // deadlock.
            lock.unlock();
            AnswerInFlight(std::nullopt,
                           "the gateway is stopping: the module had not answered yet; whether "
                           "the command took effect is not known");
            AnswerWaitingAsStopping();
            return false;
        }
    }
    Join();
    return true;
}

void ModuleWorker::AnswerWaitingAsStopping() {
    std::deque<Queued> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock and answered outside it, so that no callback runs with mutex_
        // held and a second call finds nothing to answer twice.
        waiting.swap(commands_);
    }
    for (const Queued& queued : waiting)
        Answer(queued, std::nullopt, "the gateway is stopping: command not carried out");
}

void ModuleWorker::AnswerInFlight(const std::optional<int>& code, const std::string& error) {
    std::optional<Queued> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The worker finishing a call and JoinUntil giving up on it may both come here. The swap
        // lets the first one take the command; the other finds it empty, so there is one answer.
        taken.swap(inFlight_);
    }
    if (taken) Answer(*taken, code, error);
}

void ModuleWorker::Answer(const Queued& queued, const std::optional<int>& code,
                          const std::string& error) {
    const Command& command = queued.command;
    // A read on request carries no value of its own.
    std::optional<int> value;
    if (command.kind == Command::Kind::Set) value = command.value;
    if (queued.done) queued.done(CommandAnswer{command.name, value, code, error});
}

bool ModuleWorker::Submit(Command command, AnswerFn done) {
    std::vector<Queued> cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked before the pending safe state is touched, so a refused command leaves that in
        // place. `done` is not called on false: the caller has to answer.
        if (commands_.size() >= kMaxQueuedCommands || stopping_) return false;
        // A newer command takes the place of a safe state not yet set.
        if (command.kind == Command::Kind::Set) cancelled.swap(safePending_);
        commands_.push_back(Queued{command, std::move(done)});
    }
    // Callbacks run after the lock is released, as in the other answer paths.
    for (const Queued& queued : cancelled)
        Answer(queued, std::nullopt, "safe state not set: a newer command came first");
    // The outputs are the newer command's now, not the safe state's.
    if (command.kind == Command::Kind::Set) {
        std::lock_guard<std::mutex> lock(latestMutex_);
        if (latest_.safeState != SafeStateStatus::None) {
            latest_.safeState = SafeStateStatus::None;
            ++latest_.version;
        }
    }
    wake_.notify_all();
    return true;
}

// A new request replaces one still waiting instead of adding to it. `done` is copied into each
// command, so it is called once per command, not once per request.
void ModuleWorker::ApplySafeState(std::vector<Command> commands, AnswerFn done) {
    std::vector<Queued> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        replaced.swap(safePending_);
        for (Command& command : commands) safePending_.push_back(Queued{std::move(command), done});
    }
    for (const Queued& queued : replaced)
        Answer(queued, std::nullopt, "safe state not set: asked for again");
    SetSafeState(SafeStateStatus::Pending);
    wake_.notify_all();
}

// Runs at the start of each Step, on the worker's thread. While the module is not online the
// commands stay in safePending_, where a newer Set can still cancel them.
void ModuleWorker::ReleaseSafeState() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (safePending_.empty() || status_ != ModuleStatus::Online) return;
        // Put at the front in their given order, so they go out before commands already queued.
        commands_.insert(commands_.begin(), std::make_move_iterator(safePending_.begin()),
                         std::make_move_iterator(safePending_.end()));
        safePending_.clear();
    }
    SetSafeState(SafeStateStatus::Applied);
}

void ModuleWorker::SetSafeState(SafeStateStatus status) {
    std::lock_guard<std::mutex> lock(latestMutex_);
    latest_.safeState = status;
    latest_.safeStateSince = std::chrono::system_clock::now();
    ++latest_.version;
}

ModuleWorker::SteadyTime ModuleWorker::NextDue() const {
    // Without any schedule this stays at the maximum, and the worker wakes only for commands, a
    // safe state or a stop.
    SteadyTime next = SteadyTime::max();
    for (const Schedule& schedule : schedules_) next = std::min(next, schedule.next);
    return next;
}

void ModuleWorker::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate repeats the due time because a wake-up may be spurious. A pending safe
            // state counts only while online; otherwise an offline module would keep this loop
            // spinning.
            wake_.wait_until(lock, NextDue(), [this] {
                return stopping_ || !commands_.empty() ||
                       (!safePending_.empty() && status_ == ModuleStatus::Online) ||
                       std::chrono::steady_clock::now() >= NextDue();
            });
            // Leaves before the next Step, so no new device call starts after a stop request; what
            // is still queued is answered below.
            if (stopping_) break;
        }
        Step(std::chrono::steady_clock::now());
    }
    AnswerWaitingAsStopping();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set after the queue has been answered, and Submit refuses once stopping_ is set, so
        // whoever sees this flag finds no command waiting.
        finished_ = true;
    }
    wake_.notify_all();
}

// Carries out one command or one round of polls and returns whether there was anything to do.
// Commands go first, so a waiting one is delayed by at most the round under way.
bool ModuleWorker::Step(SteadyTime now) {
    ReleaseSafeState();
    std::optional<Command> command;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!commands_.empty()) {
            // Kept in inFlight_ so that JoinUntil can answer it during a long call. The worker
            // goes on with its own copy, since inFlight_ may be emptied meanwhile.
            inFlight_ = std::move(commands_.front());
            commands_.pop_front();
            command = inFlight_->command;
        }
    }
    if (command) {
        Execute(*command);
        return true;
    }
    // Every reading that is due now, in one step: the kinds of a module that
    // fall into the same slot are read one after the other at once.
    due_.clear();
    for (Schedule& schedule : schedules_)
        if (schedule.next <= now) due_.push_back(&schedule);
    if (due_.empty()) return false;
    // Oldest slot first: when a failure ends the round early, the readings left over come first in
    // a later one.
    std::sort(due_.begin(), due_.end(),
              [](const Schedule* a, const Schedule* b) { return a->next < b->next; });
    // After a failed poll the others wait for the next step: a silent module
    // costs one reply timeout per step, and a command can come in between.
    std::size_t polled = 0;
    while (polled < due_.size()) {
        Schedule& due = *due_[polled++];
        if (Poll(due, due.next) != kRC_OK) break;
    }
    // Only the polls that were tried move to a new slot; the others stay due.
    due_.resize(polled);
    // The next slot on the grid that has not begun yet; slots that passed
    // while these polls ran are skipped, not made up for in a burst.
    const SteadyTime after = std::chrono::steady_clock::now();
    for (Schedule* due : due_) {
        due->next += due->interval;
        if (due->next <= after) {
            // With an interval of 1000 ms, a slot at 5000 and polls ending at 7300, next is 6000
            // and behind is 1300 / 1000 + 1 = 2: the slots at 6000 and 7000 are skipped and the
            // next is 8000. A slot that falls exactly on `after` counts as passed.
            const auto behind = (after - due->next) / due->interval + 1;
            stats_.skipped += static_cast<std::uint64_t>(behind);
            due->next += behind * due->interval;
        }
    }
    return true;
}

// Makes sure host_ is set, searching by MAC when it is empty. False means no exchange can be made
// now; during the pause between searches that is returned without noting a new failure.
bool ModuleWorker::EnsureAddress() {
    if (!host_.empty()) return true;
    if (module_.mac.empty()) return false;
    if (lastDiscovery_ != SteadyTime{} &&
        std::chrono::steady_clock::now() - lastDiscovery_ < rediscoveryPause_)
        return false;
    // Stamped before the search, so that a failed one starts the pause too. The zero time means
    // that no pause applies.
    lastDiscovery_ = std::chrono::steady_clock::now();
    std::string found;
    const int rc = device_.FindAddress(module_.mac, found);
    if (rc != kRC_OK) {
        NoteFailure(rc);
        return false;
    }
    LogLine("module " + module_.name + " (" + module_.mac + ") found at " + found);
    host_ = found;
    return true;
}

// `slot` is the moment the read was meant for and serves only to tell lateness. `always` publishes
// the reading even within the deadband.
int ModuleWorker::Poll(Schedule& schedule, SteadyTime slot, bool always) {
    if (!EnsureAddress()) {
        ++stats_.failed;
        return kRC_DEVICE_NOT_FOUND;
    }
    ++stats_.polls;
    // The reading's time is when its read starts, not its slot: a module's
    // reads share one thread, so a read may start well after its slot.
    const auto started = std::chrono::steady_clock::now();
    // With an interval of 1000 ms and a slot at 5000, a start at 6000 is still on time and one at
    // 6001 is late.
    if (started - slot > schedule.interval) ++stats_.late;
    const auto time = std::chrono::system_clock::now();
    const KindDescriptor& kind = *schedule.kind;
    const int rc = kind.read(device_, host_, schedule.values);
    if (rc != kRC_OK) {
        ++stats_.failed;
        NoteFailure(rc);
        return rc;
    }
    // A reading of another module is never published under this one's name,
    // nor one whose module could not be told.
    if (StillTheModule() != Identity::Same) {
        // StillTheModule has already noted the failure, so NoteFailure must not be called as well.
        ++stats_.failed;
        return kRC_DEVICE_NOT_FOUND;
    }
    // Comes before the sinks get the reading, so they hear that the failure is over and the module
    // online first.
    NoteSuccess();
    // Done before the deadband is looked at, so Latest also shows readings that are held back from
    // the sinks.
    Remember(schedule, time);
    if (schedule.poll->deadband) {
        const auto& maxInterval = schedule.poll->maxIntervalS;
        // The longest silence allowed: with 60 s set, a steady value is still published once 60 s
        // have passed since the last one.
        const bool due =
            maxInterval && started - schedule.lastPublishedAt >= std::chrono::seconds(*maxInterval);
        if (!always && !due &&
            !BeyondDeadband(schedule.lastPublished, schedule.values, schedule.poll->deadband)) {
            ++stats_.held;
            return kRC_OK;
        }
        // Later reads are compared with what was last published, not last read, so a slow drift
        // adds up: after 100 is published, reads of 103 and then 106 are both measured against
        // 100.
        schedule.lastPublished = schedule.values;
        schedule.lastPublishedAt = started;
    }
    for (auto& sink : sinks_) sink->OnReading(kind, *schedule.poll, schedule.values, time);
    ++stats_.published;
    return kRC_OK;
}

void ModuleWorker::Execute(const Command& command) {
    // Checked when the command's turn comes, since the time is spent waiting in the queue.
    if (command.expires && std::chrono::steady_clock::now() > *command.expires) {
        AnswerInFlight(std::nullopt,
                       "expired while waiting (MQTT message expiry): command not carried out");
        return;
    }
    if (command.kind == Command::Kind::Read) {
        const auto now = std::chrono::steady_clock::now();
        if (lastGet_ != SteadyTime{} && now - lastGet_ < kGetPause) {
            AnswerInFlight(std::nullopt,
                           "at most one reading on request per module and second: not read");
            return;
        }
        // Stamped before the read, so a failed read uses up the allowance too, while a refused
        // request does not extend the pause.
        lastGet_ = now;
        Schedule* schedule = Find(command.reading);
        // Passing `now` as the slot keeps this read from counting as late, and the regular slots
        // are not moved. A kind without a schedule is answered as a bad argument.
        AnswerInFlight(schedule ? Poll(*schedule, now, true) : kRC_BAD_ARGUMENT, "");
        return;
    }
    // This code stands when no address is known; ConfirmedBeforeCommand puts its own in place when
    // it refuses.
    int rc = kRC_DEVICE_NOT_FOUND;
    std::string error;
    if (EnsureAddress() && ConfirmedBeforeCommand(rc, error)) {
        rc = Describe(command.reading).set(device_, host_, command.channel, command.value);
        if (rc == kRC_OK) {
            // Confirmed by the search before it; after it, the neighbour
            // table says who answered, where it can be read.
            const Identity identity = StillTheModule();
            if (identity == Identity::Same)
                NoteSuccess();
            else if (identity == Identity::Other)
                error = "another module answered at " + host_ + " (not " + module_.mac + ")";
        } else {
            NoteFailure(rc);
        }
    }
    // Answered before the reading below, so the sender does not wait for a second exchange.
    AnswerInFlight(rc, error);
    if (rc != kRC_OK) return;
    // Show the new state at once rather than at the next poll.
    if (Schedule* schedule = Find(command.reading))
        Poll(*schedule, std::chrono::steady_clock::now());
}

// Compares the neighbour table's MAC for host_ with the configured one. It is asked after an
// exchange, when the table can tell who took part in it. A module without a configured MAC always
// passes. Any other result than Same has been noted here already.
ModuleWorker::Identity ModuleWorker::StillTheModule() {
    if (module_.mac.empty()) return Identity::Same;
    const std::optional<std::string> seen = device_.NeighbourMac(host_);
    if (seen && *seen == module_.mac) {
        uncheckedWarned_ = false;
        return Identity::Same;
    }
    // Fail closed: a check that could not be made is no check that passed.
    if (!seen) {
        NoteUnchecked("the neighbour table (/proc/self/net/arp) cannot be read");
        return Identity::Unchecked;
    }
    if (seen->empty()) {
        NoteUnchecked("the neighbour table holds no entry for " + host_);
        return Identity::Unchecked;
    }
    NoteMismatch(host_ + " answers as " + *seen + ", not as the configured " + module_.mac);
    return Identity::Other;
}

void ModuleWorker::NoteUnchecked(const std::string& why) {
    ++failures_;
    // One warning per stretch of failed checks; only a check that passes arms it again.
    if (!uncheckedWarned_) {
        uncheckedWarned_ = true;
        LogLine(LogLevel::Warning, "module " + module_.name + ": its identity (" + module_.mac +
                                       ") cannot be checked: " + why +
                                       "; its readings are not published until a check passes");
    }
    if (lastFailure_ != kMacUnchecked) SetFailure(kMacUnchecked);
    // Goes offline at once, without waiting for offlineAfter_ failures. A module never yet online
    // stays Unknown.
    if (status_ == ModuleStatus::Online) SetStatus(ModuleStatus::Offline);
}

// `code` and `error` are written only when the result is false. The search is made for each set
// command of a module with a MAC.
bool ModuleWorker::ConfirmedBeforeCommand(int& code, std::string& error) {
    if (module_.mac.empty()) return true;
    // The neighbour entry may be out of date: ask the segment who has the
    // MAC now, so that a command never reaches the module that took over
    // this one's address.
    std::string found;
    const int rc = device_.FindAddress(module_.mac, found);
    if (rc == kRC_OK && found == host_) return true;
    if (rc != kRC_OK) {
        code = rc;
        error = "module " + module_.mac + " not confirmed at " + host_ + " before the command";
        NoteFailure(rc);
        return false;
    }
    code = kRC_DEVICE_NOT_FOUND;
    error = "module " + module_.mac + " now answers at " + found + ", not " + host_ +
            ": command not carried out";
    NoteMismatch(module_.mac + " now answers at " + found + ", not at " +
                 (module_.ip.empty() ? "its last address " : "the configured address ") + host_);
    return false;
}

void ModuleWorker::NoteMismatch(const std::string& found) {
    ++failures_;
    // Logged and told once per episode; further mismatches only add to the failure count.
    if (lastFailure_ != kMacMismatch) {
        LogLine(LogLevel::Warning, "module " + module_.name + ": MAC mismatch: " + found +
                                       "; nothing of it is published or carried out until it "
                                       "is found again");
        SetFailure(kMacMismatch);
    }
    if (status_ != ModuleStatus::Offline) SetStatus(ModuleStatus::Offline);
    // Given by mac alone: look for it again at once.
    if (module_.ip.empty()) {
        host_.clear();
        // Clears the pause, so that the next EnsureAddress may search straight away.
        lastDiscovery_ = SteadyTime{};
    }
}

void ModuleWorker::NoteSuccess() {
    failures_ = 0;
    stats_.lastSuccessMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Must be tested before SetFailure(0) below overwrites lastFailure_.
    if (lastFailure_ == kMacMismatch)
        LogLine(LogLevel::Notice,
                "module " + module_.name + " (" + module_.mac + ") found again at " + host_);
    // The episode is over: the faces clear it.
    if (lastFailure_ != 0) SetFailure(0);
    // Sinks are told of changes only. The first success after the start goes on to SetStatus
    // without a log line, as the status was Unknown.
    if (status_ == ModuleStatus::Online) return;
    if (status_ == ModuleStatus::Offline)
        LogLine(LogLevel::Notice, "module " + module_.name + " at " + host_ + " is online again");
    SetStatus(ModuleStatus::Online);
}

// Counts failures in a row, from searches and commands as well as polls; a success sets the count
// back to 0. With offlineAfter_ at 3, the first two leave the status alone and the third makes the
// module offline.
void ModuleWorker::NoteFailure(int code) {
    ++failures_;
    // At the start of an episode, and when its code changes.
    // The start of an episode is worth a warning; a change of its code is
    // published, not logged again.
    if (lastFailure_ == 0)
        LogLine(LogLevel::Warning, "module " + module_.name +
                                       (host_.empty() ? "" : " at " + host_) +
                                       ": exchange failed (" + ResultName(code) + ")");
    if (code != lastFailure_) SetFailure(code);
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latest_.lastResult = code;
    }
    if (failures_ >= offlineAfter_ && status_ != ModuleStatus::Offline) {
        LogLine(LogLevel::Warning, "module " + module_.name +
                                       (host_.empty() ? "" : " at " + host_) +
                                       " is offline after " + std::to_string(failures_) +
                                       " failed polls (" + ResultName(code) + ")");
        SetStatus(ModuleStatus::Offline);
    }
    // A module given by MAC alone may answer at a new address: search for it again.
    if (module_.ip.empty() && failures_ >= offlineAfter_ && !host_.empty() &&
        std::chrono::steady_clock::now() - lastDiscovery_ >= rediscoveryPause_)
        host_.clear();
}

// lastFailure_ is the worker's own copy and latest_.failure the one for the faces. Code 0 ends the
// episode and leaves lastResult for Remember to clear.
void ModuleWorker::SetFailure(int code) {
    lastFailure_ = code;
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latest_.failure = code;
        if (code != 0) latest_.lastResult = code;
        ++latest_.version;
    }
    const auto now = std::chrono::system_clock::now();
    // Called after the lock is released, so a sink may read Latest without a deadlock and finds
    // the new code there.
    for (auto& sink : sinks_) sink->OnFailure(code, now);
}

// Does not test whether the status differs; callers do that first, so that sinks hear each change
// once.
void ModuleWorker::SetStatus(ModuleStatus status) {
    status_ = status;
    {
        std::lock_guard<std::mutex> lock(latestMutex_);
        latest_.status = status;
        ++latest_.version;
    }
    for (auto& sink : sinks_) sink->OnStatus(status);
}

}  // namespace qmgw
