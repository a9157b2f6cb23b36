// Stand-ins for the web face's two ports: modules whose state the test sets
// and whose commands it answers, and a segment of scripted modules.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "web/web_ports.h"

namespace webtest {

// Answers the web code from memory and records what it asks for. A test puts a plant into
// FakeModules with AddPlant, changes states through Set, and presets the answer that Submit passes
// to its callback before it returns. FakeSegment returns the modules a test lists and notes each
// assignment as a success. FakeModules guards its module list, states and recorded commands with a
// mutex inside its methods, since server threads and the test may use them at once.
class FakeModules final : public qmgw::CoreView {
  public:
    std::vector<qmgw::ModuleConfig> modules;
    std::map<std::string, qmgw::ModuleState> states;
    std::vector<qmgw::CommandRequest> submitted;
    qmgw::CommandAnswer answer{"", 1, 0,
                               ""};  // every command's answer (command set from the request)

    std::vector<qmgw::ModuleConfig> Modules() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return modules;
    }
    // For an unknown name it returns false and leaves state as it was.
    bool Latest(const std::string& module, qmgw::ModuleState& state) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = states.find(module);
        if (it == states.end()) return false;
        state = it->second;
        return true;
    }
    void Submit(qmgw::CommandRequest request, qmgw::AnswerFn done) override {
        qmgw::CommandAnswer a = answer;
        {
            // The lock ends with this block, before done is called. The mutex is not recursive, so
            // a callback that asked for Modules or Latest on the same thread would otherwise block
            // itself.
            std::lock_guard<std::mutex> lock(mutex_);
            // Has to come before the move below, which leaves request.command unspecified.
            a.command = request.command;
            submitted.push_back(std::move(request));
        }
        done(a);
    }
    void Set(const std::string& module, const qmgw::ModuleState& state) {
        std::lock_guard<std::mutex> lock(mutex_);
        states[module] = state;
    }

  private:
    mutable std::mutex mutex_;
};

class FakeSegment final : public qmgw::SegmentSetup {
  public:
    std::vector<hostnet::FoundModule> found;
    std::vector<std::string> assigned;  // "MAC IP"
    std::vector<hostnet::FoundModule> Scan(std::string& problem) override {
        problem.clear();
        return found;
    }
    qmgw::AssignOutcome Assign(const std::string& mac, const std::string& ip) override {
        assigned.push_back(mac + " " + ip);
        // Code 0 with no error text is what the API reports as RC_OK.
        return {0, ""};
    }
};

// boiler: analog inputs (channel 1 scaled) and a digital output; valves:
// analog outputs.
inline void AddPlant(FakeModules& fake) {
    qmgw::ModuleConfig boiler{"boiler", "10.77.0.11", "", {}};
    qmgw::PollConfig ai{qmgw::ReadingKind::AnalogInputs, 100, std::nullopt, {}};
    qmgw::ChannelConfig temperature;
    temperature.name = "supply <b>temperature</b>";
    temperature.unit = "°C";
    // Maps raw 0 to 4095 onto -20 to 120, so raw 4095 reads 120.0 with the one decimal set below.
    temperature.scaling = qmgw::Scaling{0, 4095, -20, 120};
    temperature.decimals = 1;
    ai.channels = {temperature};
    boiler.polls = {ai, {qmgw::ReadingKind::DigitalOutput, 100, std::nullopt, {}}};
    // Has a hardware address and no IP address, where boiler has the reverse, so the plant covers
    // both ways to name a module.
    qmgw::ModuleConfig valves{"valves", "", "02-11-22-33-44-02", {}};
    valves.polls = {{qmgw::ReadingKind::AnalogOutputs, 100, std::nullopt, {}}};
    fake.modules = {boiler, valves};
    // Each module gets a default state, because Latest returns false for a name that has none.
    fake.Set("boiler", {});
    fake.Set("valves", {});
}

}  // namespace webtest
