// A scripted core for the Modbus face's tests: modules with states set by
// the test, and commands recorded and answered as the test says (at once,
// or later from another thread).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_view.h"
#include "modbus/request_handler.h"

namespace qmgw::modbus::testing {

class FakeBackend : public CoreView, public StateSource {
  public:
    std::vector<ModuleConfig> Modules() const override { return modules; }
    bool Latest(const std::string& module, ModuleState& state) const override {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = states.find(module);
        if (found == states.end()) return false;
        state = found->second;
        return true;
    }
    void Submit(CommandRequest request, AnswerFn done) override {
        std::function<void()> later;
        {
            std::lock_guard<std::mutex> lock(mutex);
            submitted.push_back(request);
            if (holdAnswers) {
                held.push_back([request, done, this] { done(Answer(request)); });
                return;
            }
        }
        done(Answer(request));
    }
    std::array<std::uint64_t, kFaceCounts> FaceCounts() const override { return faceCounts; }

    // Answers every held command, in order.
    void Release() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(held);
        }
        for (auto& answer : now) answer();
    }
    std::vector<CommandRequest> Submitted() const {
        std::lock_guard<std::mutex> lock(mutex);
        return submitted;
    }
    void SetState(const std::string& module, const ModuleState& state) {
        std::lock_guard<std::mutex> lock(mutex);
        states[module] = state;
    }

    std::vector<ModuleConfig> modules;
    std::map<std::string, ModuleState> states;
    std::array<std::uint64_t, kFaceCounts> faceCounts{};
    // The code every command is answered with (unset: never tried).
    std::optional<int> answerCode = 0;
    std::string answerError;
    bool holdAnswers = false;

  private:
    CommandAnswer Answer(const CommandRequest& request) const {
        return CommandAnswer{request.command, std::nullopt, answerCode, answerError};
    }
    mutable std::mutex mutex;
    std::vector<CommandRequest> submitted;
    std::vector<std::function<void()>> held;
};

}  // namespace qmgw::modbus::testing
