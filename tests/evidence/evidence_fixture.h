// A simulator of the test's own on a loopback address, and the checks that
// every call must pass whatever the device did: no descriptor was left open
// and no child process is left over.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Qm_Nio.h"
#include "devsim_child.h"
#include "link/link.h"
#include "network_guard.h"
#include "support/process_census.h"

namespace qmevidence {

// Long enough for loopback under load, short enough for a fast suite.
constexpr int kTestReplyTimeoutMs = 300;

class SimulatorTest : public ::testing::Test {
  protected:
    explicit SimulatorTest(std::string address) : address_(std::move(address)) {}

    void SetUp() override {
        ASSERT_TRUE(OnlyLocalRoutes()) << "run only inside tests/tools/private_net.sh";
        sim_ = std::make_unique<qmsim::DevsimChild>(QM_DEVSIM_PATH, address_,
                                                    std::vector<std::string>{"--quiet"});
        ASSERT_EQ(Qm_Open(), RC_OK);
        qm::SetDefaultReplyTimeout(kTestReplyTimeoutMs);
        descriptors_ = OpenDescriptorCount();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "simulator log:\n" << sim_->LogText();
        qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
        const int status = sim_->Stop();
        EXPECT_EQ(status, 0) << "qm-devsim did not shut down cleanly";
    }

    // Descriptors and child processes as before the call.
    void ExpectNothingLeftBehind(const std::string& what) {
        EXPECT_EQ(OpenDescriptorCount(), descriptors_) << what << ": descriptors";
        EXPECT_TRUE(ChildProcesses({sim_->pid()}).empty()) << what << ": child process left";
    }

    const char* host() const { return address_.c_str(); }
    qmsim::DevsimChild& sim() { return *sim_; }

  private:
    std::string address_;
    std::unique_ptr<qmsim::DevsimChild> sim_;
    int descriptors_ = 0;
};

}  // namespace qmevidence
