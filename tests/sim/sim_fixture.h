// One simulator per test program, shared by its tests and reset before each,
// so that a test starts from the default device state with no fault and an
// empty journal.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "sim_process.h"

namespace simtest {

inline std::string LogTail(const std::string& log, int lines) {
    std::size_t start = log.size();
    for (int i = 0; i <= lines; ++i) {
        if (start == 0) return log;
        start = log.rfind('\n', start - 1);
        if (start == std::string::npos) return log;
    }
    return log.substr(start + 1);
}

constexpr std::uint16_t kDiscoveryPort = 30718;
constexpr std::uint16_t kSetupPort = 9999;
constexpr std::uint16_t kCommandPort = 14001;
constexpr std::uint16_t kPinPort = 30704;
inline const std::string kSimMac = "02-5A-00-00-00-7E";

class SimTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        if (!sim_) sim_ = new SimProcess(TestAddress(), {"--mac", kSimMac});
    }
    // The simulator must shut down cleanly after everything the tests did to it.
    static void StopSimulator() {
        if (!sim_) return;
        const int status = sim_->Stop();
        if (status != 0)
            ADD_FAILURE() << "qm-devsim exited with " << status << "; log:\n" << sim_->LogText();
        delete sim_;
        sim_ = nullptr;
    }

  protected:
    void SetUp() override { sim().control().Reset(); }
    void TearDown() override {
        if (HasFailure()) std::cerr << "simulator log (end):\n" << LogTail(sim().LogText(), 40);
    }

    static SimProcess& sim() { return *sim_; }
    static qmsim::SimControl& control() { return sim_->control(); }
    static const std::string& ip() { return sim_->address(); }

  private:
    inline static SimProcess* sim_ = nullptr;
};

// Stops the shared simulator after the last test and checks its exit.
class SimEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { SimTest::StopSimulator(); }
};

}  // namespace simtest
