#include "mqtt/health_info.h"

#include <nlohmann/json.hpp>

#include "core/time_text.h"

namespace qmgw {
namespace {

struct Counts {
    std::uint64_t polls, late, sent, superseded, held, failed, skipped;
    std::int64_t lastSuccessMs;
};

Counts Read(const ModuleWorker& worker) {
    const WorkerStats& stats = worker.Stats();
    Counts c{};
    c.polls = stats.polls;
    c.late = stats.late;
    c.failed = stats.failed;
    c.skipped = stats.skipped;
    c.sent = worker.Delivery().sent;
    c.superseded = worker.Delivery().superseded;
    // Polls that succeeded and were not handed over: the deadband kept them.
    const std::uint64_t handed = stats.published,
                        done = c.polls > c.failed ? c.polls - c.failed : 0;
    c.held = done > handed ? done - handed : 0;
    c.lastSuccessMs = stats.lastSuccessMs;
    return c;
}

}  // namespace

std::string HealthInfoPayload(const HealthSource& source) {
    nlohmann::ordered_json info;
    info["version"] = source.version;
    info["started"] = source.started;
    info["updated"] = IsoTime(std::chrono::system_clock::now());
    info["subscriptions_refused"] = source.refusedSubscriptions;
    nlohmann::ordered_json modules = nlohmann::ordered_json::object();
    for (const ModuleWorker* worker : source.workers) {
        const Counts c = Read(*worker);
        nlohmann::ordered_json m;
        m["polls"] = c.polls;
        m["late"] = c.late;
        m["sent"] = c.sent;
        m["superseded"] = c.superseded;
        m["held"] = c.held;
        m["failed"] = c.failed;
        m["skipped"] = c.skipped;
        m["last_success"] =
            c.lastSuccessMs == 0
                ? nlohmann::ordered_json(nullptr)
                : nlohmann::ordered_json(IsoTime(std::chrono::system_clock::time_point(
                      std::chrono::milliseconds(c.lastSuccessMs))));
        modules[worker->Module().name] = m;
    }
    info["modules"] = modules;
    return info.dump();
}

std::string CountsLine(const ModuleWorker& worker) {
    const Counts c = Read(worker);
    return "module " + worker.Module().name + ": " + std::to_string(c.polls) + " polls (" +
           std::to_string(c.late) + " late), " + std::to_string(c.sent) +
           " readings sent to the broker, " + std::to_string(c.superseded) + " superseded, " +
           std::to_string(c.held) + " held by the deadband, " + std::to_string(c.failed) +
           " failed, " + std::to_string(c.skipped) + " slots skipped";
}

}  // namespace qmgw
