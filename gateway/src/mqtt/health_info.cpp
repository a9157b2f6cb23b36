/*
 * Turns one snapshot of the gateway's health into MQTT messages and log text. MakeModuleHealth
 * joins a module's core state with its delivery counts; HealthMessages then has InfoPayload sum
 * the modules and ModulePayload write each one out, both through PutCounts, so totals and modules
 * carry the same keys. InfoPayload writes its fixed part first and then adds faces and refused
 * subscriptions one at a time, measuring the whole with Fits after each, so the order of these
 * steps decides what is left out when room runs short.
 */
#include "mqtt/health_info.h"

#include <nlohmann/json.hpp>

#include "core/time_text.h"

namespace qmgw {
namespace {

using Json = nlohmann::ordered_json;

// Room kept for `"truncated":true` when something is left out.
constexpr std::size_t kTruncatedRoom = 20;
// A face's name and each count's name are cut to this.
constexpr std::size_t kMaxNameLength = 32;

// Zero milliseconds means there is no time to show: it becomes null, where formatting it would
// give a date in 1970.
Json TimeOrNull(std::int64_t ms) {
    if (ms == 0) return Json(nullptr);
    return Json(IsoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
}

// Writes the counts of one module (or the totals) into `out`, in the order
// the docs show them.
void PutCounts(Json& out, const ModuleHealth& m) {
    out["polls"] = m.counts.polls;
    out["late"] = m.counts.late;
    out["sent"] = m.sent;
    out["superseded"] = m.superseded;
    out["unsendable"] = m.unsendable;
    out["held"] = m.counts.held;
    out["failed"] = m.counts.failed;
    out["skipped"] = m.counts.skipped;
}

// The limit is 3072 - 20 = 3052 bytes. The flag with its comma takes 17 bytes, so adding it after
// the last check still keeps the payload within the bound.
bool Fits(const Json& info) { return info.dump().size() + kTruncatedRoom <= kHealthPayloadBound; }

std::string InfoPayload(const GatewayHealth& health, const std::string& updated) {
    Json info;
    info["version"] = health.version.substr(0, kMaxNameLength);
    info["started"] = health.started.substr(0, kMaxNameLength);
    info["updated"] = updated;
    // Set empty here because ordered_json keeps keys in the order they are first written; the
    // names are filled in last. The count beside it covers every refused subscription, listed or
    // not.
    info["subscriptions_refused"] = Json::array();
    info["subscriptions_refused_count"] = health.refusedSubscriptions.size();
    Json modules;
    std::uint64_t online = 0, offline = 0, unknown = 0, safe = 0;
    ModuleHealth totals;
    std::int64_t lastSuccess = 0;
    for (const ModuleHealth& m : health.modules) {
        // Each comparison adds 1 or 0, so a module falls under one status at most, while
        // safe_state counts it independently of that status.
        online += m.status == ModuleStatus::Online;
        offline += m.status == ModuleStatus::Offline;
        unknown += m.status == ModuleStatus::Unknown;
        safe += m.safeState != SafeStateStatus::None;
        totals.counts.polls += m.counts.polls;
        totals.counts.late += m.counts.late;
        totals.counts.held += m.counts.held;
        totals.counts.failed += m.counts.failed;
        totals.counts.skipped += m.counts.skipped;
        totals.sent += m.sent;
        totals.superseded += m.superseded;
        totals.unsendable += m.unsendable;
        // The totals show the newest good read of any module; with no modules, or none read yet,
        // it stays 0 and is written as null.
        lastSuccess = std::max(lastSuccess, m.counts.lastSuccessMs);
    }
    modules["configured"] = health.modules.size();
    modules["online"] = online;
    modules["offline"] = offline;
    modules["unknown"] = unknown;
    modules["safe_state"] = safe;
    info["modules"] = modules;
    Json sums;
    PutCounts(sums, totals);
    sums["last_success"] = TimeOrNull(lastSuccess);
    info["totals"] = sums;
    info["faces"] = Json::object();
    // The parts whose size the gateway does not fix: each taken while the
    // whole still fits the bound.
    bool truncated = false;
    for (const FaceCountSource* face : health.faces) {
        Json counts = Json::object();
        for (const auto& count : face->Counts())
            counts[count.first.substr(0, kMaxNameLength)] = count.second;
        const std::string name = face->FaceName().substr(0, kMaxNameLength);
        info["faces"][name] = counts;
        // A face is added first and taken out again if the whole has grown too large: at 3000
        // bytes, one that adds 60 gives 3060, over 3052, and is removed. The loop goes on, since a
        // smaller face may still fit.
        if (!Fits(info)) {
            info["faces"].erase(name);
            truncated = true;
        }
    }
    // The list stops at 8 names even when there is room. Ten refusals that fit give 8 names and a
    // count of 10 without the truncated flag, which marks only what the size bound pushed out.
    for (std::size_t i = 0; i < health.refusedSubscriptions.size() && i < kMaxRefusedListed; ++i) {
        info["subscriptions_refused"].push_back(health.refusedSubscriptions[i]);
        if (!Fits(info)) {
            info["subscriptions_refused"].erase(info["subscriptions_refused"].size() - 1);
            truncated = true;
            break;
        }
    }
    if (truncated) info["truncated"] = true;
    return info.dump();
}

// Needs no Fits check: it holds only numbers, times and fixed words, so its size does not grow
// with the configuration.
std::string ModulePayload(const ModuleHealth& m, const std::string& updated) {
    Json detail;
    detail["updated"] = updated;
    PutCounts(detail, m);
    detail["last_success"] = TimeOrNull(m.counts.lastSuccessMs);
    if (m.safeState == SafeStateStatus::None) {
        detail["safe_state"] = nullptr;
    } else {
        Json safe;
        safe["state"] = m.safeState == SafeStateStatus::Pending ? "pending" : "applied";
        safe["since"] = IsoTime(m.safeStateSince);
        detail["safe_state"] = safe;
    }
    return detail.dump();
}

}  // namespace

std::vector<Message> HealthMessages(const Topics& topics, const GatewayHealth& health,
                                    std::chrono::system_clock::time_point now) {
    // Formatted once, so that all messages of one round carry the same time.
    const std::string updated = IsoTime(now);
    std::vector<Message> messages;
    messages.reserve(1 + health.modules.size());
    messages.emplace_back(topics.GatewayInfo(health.clientId), InfoPayload(health, updated), true,
                          1);
    for (const ModuleHealth& m : health.modules)
        messages.emplace_back(topics.ModuleTopic(m.name, "health"), ModulePayload(m, updated), true,
                              1);
    return messages;
}

ModuleHealth MakeModuleHealth(const std::string& name, const ModuleState& state,
                              const DeliveryCount& delivery) {
    ModuleHealth m;
    m.name = name;
    m.status = state.status;
    m.counts = state.counts;
    m.sent = delivery.sent;
    m.superseded = delivery.superseded;
    m.unsendable = delivery.unsendable;
    m.safeState = state.safeState;
    m.safeStateSince = state.safeStateSince;
    return m;
}

// The unsendable count is the one worded as refused by the broker.
std::string CountsLine(const ModuleHealth& m) {
    // The counts that existed first keep their places (the benchmark reads
    // the line); newer ones follow.
    return "module " + m.name + ": " + std::to_string(m.counts.polls) + " polls (" +
           std::to_string(m.counts.late) + " late), " + std::to_string(m.sent) +
           " readings sent to the broker, " + std::to_string(m.superseded) + " superseded, " +
           std::to_string(m.counts.held) + " held by the deadband, " +
           std::to_string(m.counts.failed) + " failed, " + std::to_string(m.counts.skipped) +
           " slots skipped, " + std::to_string(m.unsendable) + " refused by the broker";
}

}  // namespace qmgw
