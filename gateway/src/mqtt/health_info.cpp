#include "mqtt/health_info.h"

#include <nlohmann/json.hpp>

#include "core/time_text.h"

namespace qmgw {

std::string HealthInfoPayload(const HealthSource& source) {
    nlohmann::ordered_json info;
    info["version"] = source.version;
    info["started"] = source.started;
    info["updated"] = IsoTime(std::chrono::system_clock::now());
    info["subscriptions_refused"] = source.refusedSubscriptions;
    nlohmann::ordered_json modules = nlohmann::ordered_json::object();
    for (const HealthModule& module : source.modules) {
        const ModuleCounts& c = module.counts;
        nlohmann::ordered_json m;
        m["polls"] = c.polls;
        m["late"] = c.late;
        m["sent"] = module.sent;
        m["superseded"] = module.superseded;
        m["held"] = c.held;
        m["failed"] = c.failed;
        m["skipped"] = c.skipped;
        m["last_success"] =
            c.lastSuccessMs == 0
                ? nlohmann::ordered_json(nullptr)
                : nlohmann::ordered_json(IsoTime(std::chrono::system_clock::time_point(
                      std::chrono::milliseconds(c.lastSuccessMs))));
        if (module.safeState == SafeStateStatus::None) {
            m["safe_state"] = nullptr;
        } else {
            nlohmann::ordered_json safe;
            safe["state"] = module.safeState == SafeStateStatus::Pending ? "pending" : "applied";
            safe["since"] = IsoTime(module.safeStateSince);
            m["safe_state"] = safe;
        }
        modules[module.name] = m;
    }
    info["modules"] = modules;
    if (!source.faces.empty()) {
        nlohmann::ordered_json faces = nlohmann::ordered_json::object();
        for (const HealthFace& face : source.faces) {
            nlohmann::ordered_json counts = nlohmann::ordered_json::object();
            for (const auto& count : face.counts) counts[count.first] = count.second;
            faces[face.name] = counts;
        }
        info["faces"] = faces;
    }
    return info.dump();
}

std::string CountsLine(const HealthModule& module) {
    const ModuleCounts& c = module.counts;
    return "module " + module.name + ": " + std::to_string(c.polls) + " polls (" +
           std::to_string(c.late) + " late), " + std::to_string(module.sent) +
           " readings sent to the broker, " + std::to_string(module.superseded) + " superseded, " +
           std::to_string(c.held) + " held by the deadband, " + std::to_string(c.failed) +
           " failed, " + std::to_string(c.skipped) + " slots skipped";
}

}  // namespace qmgw
