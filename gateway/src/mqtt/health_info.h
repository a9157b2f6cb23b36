// The gateway's health as retained JSON messages, so that an operator sees it
// without the log. Every message is bounded (kHealthPayloadBound) whatever
// the number of modules: the gateway's own on PREFIX/gateway/CLIENT_ID/info
// carries totals, and each module's counts go to PREFIX/MODULE/health.
//
//   info:   {"version": "1.2.0", "started": T, "updated": T,
//            "subscriptions_refused": ["qm/m1/do/set"], "subscriptions_refused_count": 1,
//            "modules": {"configured": 2, "online": 1, "offline": 1, "unknown": 0,
//                        "safe_state": 0},
//            "totals": {"polls": 240, ... as below},
//            "faces": {"mqtt": {"connections": 1, "connections_lost": 0, "unsendable": 0}}}
//   health: {"updated": T, "polls": 120, "late": 0, "sent": 118, "superseded": 0,
//            "unsendable": 0, "held": 0, "failed": 2, "skipped": 0,
//            "last_success": T or null,
//            "safe_state": null or {"state": "pending"|"applied", "since": T}}
//
// Made from plain data (the core's counts, the MQTT face's delivery counts,
// each face's counts), so the caller decides when to read them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/face_counts.h"
#include "core/module_state.h"
#include "mqtt/state_store.h"
#include "mqtt/topics.h"

namespace qmgw {

// The most bytes of any health payload. With a topic of at most 1 KiB each
// message fits a broker's max_packet_size of 4096 (docs/gateway.md).
constexpr std::size_t kHealthPayloadBound = 3072;
// Refused subscriptions named in the info message; all are counted.
constexpr std::size_t kMaxRefusedListed = 8;

struct ModuleHealth {
    std::string name;
    ModuleStatus status = ModuleStatus::Unknown;
    ModuleCounts counts;  // the core's
    // The MQTT face's, from the module's DeliveryCount.
    std::uint64_t sent = 0;
    std::uint64_t superseded = 0;
    std::uint64_t unsendable = 0;
    // The core's: whether the module's safe state holds.
    SafeStateStatus safeState = SafeStateStatus::None;
    std::chrono::system_clock::time_point safeStateSince{};
};

struct GatewayHealth {
    std::string clientId;
    std::string version;
    std::string started;  // ISO time
    std::vector<std::string> refusedSubscriptions;
    std::vector<ModuleHealth> modules;
    // Each face's counts, one object each ("mqtt", "modbus", "web").
    std::vector<const FaceCountSource*> faces;
};

// The info message first, then one per module, in `health.modules`' order;
// each retained, QoS 1, with a payload of at most kHealthPayloadBound bytes.
// Faces or refused subscriptions that would not fit are left out of the info
// message, which then says "truncated": true.
std::vector<Message> HealthMessages(const Topics& topics, const GatewayHealth& health,
                                    std::chrono::system_clock::time_point now);

// A module's counts from the core and its delivery counts.
ModuleHealth MakeModuleHealth(const std::string& name, const ModuleState& state,
                              const DeliveryCount& delivery);

// One module's counts in words, for the log line at the stop.
std::string CountsLine(const ModuleHealth& module);

}  // namespace qmgw
