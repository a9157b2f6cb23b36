// The server-sent events of the page (GET /events): the whole state when a
// page connects, then the changes of the modules, gathered every quarter
// second into one event for all pages (so a module changes on a page at most
// four times a second, and a page costs a write, not a conversion). The
// last events are kept, so that a page that reconnects with Last-Event-ID
// gets what it missed; one that missed more gets the whole state again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/module_sink.h"
#include "web/web_ports.h"

namespace qmgw {

class EventHub final : public ModuleSinkFactory {
  public:
    struct Options {
        std::chrono::milliseconds period{250};        // one change event at most this often
        std::chrono::milliseconds countsEvery{1000};  // counts of modules without news
        std::size_t keptBytes = 4 * 1024 * 1024;      // the events kept for resuming pages
    };
    EventHub(CoreView& modules, Options options);
    explicit EventHub(CoreView& modules) : EventHub(modules, Options()) {}
    ~EventHub() override;

    void Start();
    // Wakes every waiting stream, which then ends.
    void Stop();
    // The modules were reconfigured: the next event is the whole state.
    void ConfigChanged();

    // Marks its module changed; never blocks.
    std::unique_ptr<ModuleSink> SinkFor(const ModuleConfig& module) override;

    // A stream's position: the id of the last event it has.
    struct Cursor {
        std::uint64_t last = 0;
        bool started = false;  // has had the whole state or resumed
    };
    // Opens a stream: with a Last-Event-ID that is still kept, nothing (the
    // missed events follow from Next); otherwise the whole state.
    std::string Open(const std::string& lastEventId, Cursor& cursor);
    enum class Wait { Data, Timeout, Stopped };
    // The events after the cursor, waiting up to `timeout` for one; Stopped
    // as well once `abandon` is set and WakeStreams called.
    Wait Next(Cursor& cursor, std::string& out, std::chrono::milliseconds timeout,
              const std::atomic<bool>* abandon = nullptr);
    void WakeStreams();

    // For the health counts: events made, and the streams open.
    std::uint64_t EventsMade() const { return made_; }

  private:
    struct Event {
        std::uint64_t id;
        std::string text;
    };
    void Run();
    void Tick(bool sweepCounts);
    std::string StateData() const;
    std::string StateEvent(std::uint64_t id) const;
    std::string IdText(std::uint64_t id) const;
    void Keep(std::uint64_t id, std::string text);

    CoreView& modules_;
    Options options_;
    const std::string epoch_;  // tells this run's ids from those of an earlier run

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    std::size_t eventBytes_ = 0;
    std::uint64_t lastId_ = 0;
    bool stopping_ = false;
    bool configChanged_ = false;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> dirty_;
    std::map<std::string, std::uint64_t> sentPolls_;  // counts.polls last sent, per module
    std::atomic<std::uint64_t> made_{0};
    std::thread thread_;
};

}  // namespace qmgw
