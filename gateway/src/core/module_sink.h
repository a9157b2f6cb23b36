// How a face learns of one module's changes as they happen. Each face makes
// one sink per module (ModuleSinkFactory); the module's worker owns it and
// calls it on the worker's own thread only, so a sink needs no lock for its
// own state. A sink must not block: it hands the change on (a queue, a
// store, a wake-up) and returns.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/module_state.h"
#include "core/reading_kinds.h"

namespace qmgw {

class ModuleSink {
  public:
    virtual ~ModuleSink() = default;
    // A reading that is to be published: every read beyond the deadband (or
    // every read without one), and every read on request or after a command.
    // `values` has `kind.channels` entries; `time` is when the read started.
    virtual void OnReading(const KindDescriptor& kind, const PollConfig& poll,
                           const std::vector<int>& values,
                           std::chrono::system_clock::time_point time) = 0;
    // Online or offline (never back to Unknown).
    virtual void OnStatus(ModuleStatus status) = 0;
    // A failure episode starts or its code changes (`code` a library code or
    // kMacMismatch), or it ends (`code` 0).
    virtual void OnFailure(int code, std::chrono::system_clock::time_point time) = 0;
};

class ModuleSinkFactory {
  public:
    virtual ~ModuleSinkFactory() = default;
    // The sink for one module's worker, or null when this face needs none
    // (it reads GatewayCore::Latest instead). Called when the worker is
    // made: at the start and for each module a reload (re)starts.
    virtual std::unique_ptr<ModuleSink> SinkFor(const ModuleConfig& module) = 0;
};

}  // namespace qmgw
