/*
 * Turns module news into numbered server-sent events and feeds them to any number of streams.
 * Sinks only raise a flag per module; the hub's thread collects the flags each period, asks the
 * core for the current state and keeps one finished event text for all streams. A stream calls
 * `Open` once and then `Next` repeatedly, with its own cursor. `mutex_` guards the events, ids and
 * flag map, and is released whenever the core is asked.
 */
#include "web/event_hub.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "web/module_json.h"

namespace qmgw {
namespace {

// The dirty flag of one module's worker.
class DirtySink final : public ModuleSink {
  public:
    explicit DirtySink(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    void OnReading(const KindDescriptor&, const PollConfig&, const std::vector<int>&,
                   std::chrono::system_clock::time_point) override {
        // Only the fact of a change is passed on. `Tick` reads the values from the core later, so
        // many readings in one period end up as one entry.
        flag_->store(true, std::memory_order_relaxed);
    }
    void OnStatus(ModuleStatus) override { flag_->store(true, std::memory_order_relaxed); }
    void OnFailure(int, std::chrono::system_clock::time_point) override {
        flag_->store(true, std::memory_order_relaxed);
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

std::string Dump(const nlohmann::json& json) {
    // Indent -1 keeps the text on one line, which an event's single `data:` line needs. Invalid
    // UTF-8 is replaced instead of making `dump` throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EpochText() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

EventHub::EventHub(CoreView& modules, Options options)
    : modules_(modules), options_(options), epoch_(EpochText()) {}

EventHub::~EventHub() { Stop(); }

void EventHub::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
}

void EventHub::Stop() {
    {
        // Set under the lock, so that a waiter cannot check the flag, miss the change and then
        // sleep through the notify. The join comes after the lock is released, because `Run` needs
        // the mutex to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Wakes nobody: the next tick picks the flag up, about one period later at most.
void EventHub::ConfigChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    configChanged_ = true;
}

std::unique_ptr<ModuleSink> EventHub::SinkFor(const ModuleConfig& module) {
    // Starts as true, so that a new module is reported at the next tick even before its first
    // reading. A second call for the same name replaces the flag, and `Tick` no longer looks at
    // the old sink's one.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_[module.name] = flag;
    return std::make_unique<DirtySink>(flag);
}

std::string EventHub::IdText(std::uint64_t id) const { return epoch_ + "-" + std::to_string(id); }

std::string EventHub::StateData() const {
    nlohmann::json all = nlohmann::json::array();
    for (const ModuleConfig& module : modules_.Modules()) {
        ModuleState state;
        // A module for which the core has no state is left out of the list.
        if (modules_.Latest(module.name, state)) all.push_back(ModuleJson(module, state));
    }
    return Dump({{"modules", all}});
}

// Asks the core, so it must be called without `mutex_`. Take `id` before calling: a change made in
// between is then sent twice at worst, never lost.
std::string EventHub::StateEvent(std::uint64_t id) const {
    return "id: " + IdText(id) + "\nevent: state\ndata: " + StateData() + "\n\n";
}

// The caller holds `mutex_` and passes consecutive ids, so the queue has no gaps. The newest event
// stays even when it alone exceeds `keptBytes`.
void EventHub::Keep(std::uint64_t id, std::string text) {
    eventBytes_ += text.size();
    events_.push_back({id, std::move(text)});
    while (events_.size() > 1 && eventBytes_ > options_.keptBytes) {
        eventBytes_ -= events_.front().text.size();
        events_.pop_front();
    }
}

void EventHub::Run() {
    auto lastSweep = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // New events notify `changed_` too, but the predicate sends this thread back to waiting
        // until the period is over.
        changed_.wait_for(lock, options_.period, [this] { return stopping_; });
        if (stopping_) break;
        const auto now = std::chrono::steady_clock::now();
        const bool sweep = now - lastSweep >= options_.countsEvery;
        if (sweep) lastSweep = now;
        // `Tick` locks the mutex itself, and `std::mutex` cannot be locked twice by one thread.
        lock.unlock();
        Tick(sweep);
        lock.lock();
    }
}

void EventHub::Tick(bool sweepCounts) {
    std::vector<std::string> changed;
    bool whole = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        whole = configChanged_;
        configChanged_ = false;
        // Flags are cleared before the state is read, so a reading that arrives meanwhile raises
        // its flag again for the next tick. The map's order leaves `changed` sorted, as the binary
        // search below requires.
        for (auto& entry : dirty_)
            if (entry.second->exchange(false, std::memory_order_relaxed))
                changed.push_back(entry.first);
    }
    if (whole) {
        // The core is asked without the hub's lock: the core calls SinkFor
        // while it holds its own.
        const std::string data = StateData();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t id = ++lastId_;
            Keep(id, "id: " + IdText(id) + "\nevent: state\ndata: " + data + "\n\n");
        }
        made_++;
        changed_.notify_all();
        return;
    }
    if (changed.empty() && !sweepCounts) return;
    nlohmann::json list = nlohmann::json::array();
    for (const ModuleConfig& module : modules_.Modules()) {
        const bool dirty = std::binary_search(changed.begin(), changed.end(), module.name);
        if (!dirty && !sweepCounts) continue;
        ModuleState state;
        if (!modules_.Latest(module.name, state)) continue;
        std::uint64_t& sent = sentPolls_[module.name];
        // On a sweep, a module without news is listed only if its poll count moved: 120 sent and
        // 120 now is skipped, 121 is listed.
        if (!dirty && sent == state.counts.polls) continue;
        sent = state.counts.polls;
        list.push_back(ModuleStateJson(module, state));
    }
    // Returns before an id is used up, so streams are not woken for nothing.
    if (list.empty()) return;
    const std::string data = Dump({{"modules", list}});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t id = ++lastId_;
        Keep(id, "id: " + IdText(id) + "\nevent: change\ndata: " + data + "\n\n");
    }
    made_++;
    changed_.notify_all();
}

std::string EventHub::Open(const std::string& lastEventId, Cursor& cursor) {
    const std::string retry = "retry: 1000\n\n";
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string prefix = epoch_ + "-";
        if (lastEventId.size() > prefix.size() &&
            lastEventId.compare(0, prefix.size(), prefix) == 0) {
            const std::string number = lastEventId.substr(prefix.size());
            // 19 digits at most reach 9999999999999999999, which still fits 64 bits, so `stoull`
            // cannot overflow.
            if (number.size() <= 19 &&
                number.find_first_not_of("0123456789") == std::string::npos) {
                const std::uint64_t last = std::stoull(number);
                // The id just before the first kept event is still good for resuming. With events
                // 40 to 45 kept, `oldest` is 39: a page that has 39 continues at 40, while one
                // that has 38 gets the whole state.
                const std::uint64_t oldest = events_.empty() ? lastId_ : events_.front().id - 1;
                if (last >= oldest && last <= lastId_) {
                    cursor.last = last;
                    cursor.started = true;
                    return retry;
                }
            }
        }
        id = lastId_;
    }
    cursor.last = id;
    cursor.started = true;
    return retry + StateEvent(id);
}

void EventHub::WakeStreams() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

EventHub::Wait EventHub::Next(Cursor& cursor, std::string& out, std::chrono::milliseconds timeout,
                              const std::atomic<bool>* abandon) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto abandoned = [abandon] { return abandon && abandon->load(); };
    changed_.wait_for(lock, timeout,
                      [&] { return stopping_ || abandoned() || lastId_ > cursor.last; });
    if (stopping_ || abandoned()) return Wait::Stopped;
    if (lastId_ == cursor.last) return Wait::Timeout;
    // With the cursor at 10, a first kept event 11 continues without a gap, but 12 means that 11
    // is gone.
    if (events_.empty() || events_.front().id > cursor.last + 1) {
        // Fell behind what is kept: the whole state again.
        const std::uint64_t id = lastId_;
        lock.unlock();
        out += StateEvent(id);
        cursor.last = id;
        return Wait::Data;
    }
    for (const Event& event : events_)
        if (event.id > cursor.last) out += event.text;
    cursor.last = lastId_;
    return Wait::Data;
}

}  // namespace qmgw
