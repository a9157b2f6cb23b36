// The fault table of the two module channels that only work on a network of
// their own: discovery (a broadcast query) and the setup channel of address
// assignment (ARP entry, probe to port 1, configuration records). Runs in the
// host namespace of a bench with one simulated module (scripts/netbench.sh,
// started by ctest). Each row: the result against the faulty module, then a
// discovery against the healthy module, which must find it at once; no
// descriptor and no child process may be left behind by either.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Qm_Nio.h"
#include "link/link.h"
#include "sim_control.h"
#include "support/process_census.h"

namespace qmevidence {
namespace {

constexpr int kReplyTimeoutMs = 300;
constexpr const char* kModuleMac = "02-11-22-33-44-01";
constexpr const char* kModuleMacHex = "021122334401";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string(name) + " unset: run through netbench.sh exec");
    return value;
}

struct BenchRow {
    const char* name;
    const char* channel;  // "discovery" or "setup"
    const char* fault;    // "" for none
    int result;
};

void PrintTo(const BenchRow& row, std::ostream* os) { *os << row.name; }

const BenchRow kRows[] = {
    {"discovery_none", "discovery", "", RC_OK},
    {"discovery_silent", "discovery", "silent", RC_DEVICE_NOT_FOUND},
    {"discovery_long", "discovery", "long", RC_UDP_WRONG_LENGTH},
    {"discovery_short", "discovery", "short", RC_UDP_WRONG_LENGTH},
    {"discovery_delay_within_timeout", "discovery", "delay 100", RC_OK},
    {"discovery_delay_beyond_timeout", "discovery", "delay 1000", RC_DEVICE_NOT_FOUND},
    {"discovery_raw_other_module", "discovery",
     "raw 000000000000000000000000000000000000000000000000021122334499", RC_DEVICE_NOT_FOUND},
    {"discovery_raw_only_the_address_matters", "discovery",
     "raw FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF021122334401", RC_OK},
    {"discovery_raw_one_byte", "discovery", "raw 00", RC_UDP_WRONG_LENGTH},
    {"setup_none", "setup", "", RC_OK},
    {"setup_no_opening", "setup", "no-opening", RC_RECEIVE_TIMEOUT},
    {"setup_opening_beyond_timeout", "setup", "delay 1000 only=opening", RC_RECEIVE_TIMEOUT},
    {"setup_close_instead_of_opening", "setup", "close only=opening", RC_RECEIVE_UNEXPECTED},
    {"setup_reset_instead_of_opening", "setup", "reset only=opening", RC_RECEIVE_FAILED},
    {"setup_silent_after_m", "setup", "silent only=M", RC_RECEIVE_TIMEOUT},
    {"setup_slow_opening", "setup", "slow 50 only=opening", RC_OK},
    {"setup_break_at_s0", "setup", "break-s0", RC_CLOSE_NO_CONNECTION},
    {"setup_reset_at_a_record", "setup", "reset only=record", RC_CLOSE_NO_CONNECTION},
};

class BenchFaultTable : public ::testing::TestWithParam<BenchRow> {
  protected:
    void SetUp() override {
        module_ = std::make_unique<qmsim::SimControl>(Env("QM_BENCH_STATE") + "/" +
                                                      Env("QM_BENCH_NAME") + "-m1.ctl");
        module_->ClearFaults();
        ASSERT_EQ(Qm_Open(), RC_OK);
        qm::SetDefaultReplyTimeout(kReplyTimeoutMs);
        descriptors_ = OpenDescriptorCount();
    }
    void TearDown() override { module_->ClearFaults(); }

    void ExpectNothingLeftBehind(const std::string& what) {
        EXPECT_EQ(OpenDescriptorCount(), descriptors_) << what << ": descriptors";
        EXPECT_TRUE(ChildProcesses().empty()) << what << ": child process left";
    }

    // A new address per row, so that no row depends on what an earlier one
    // did to the module.
    static std::string NewAddress() {
        static int next = 100;
        return "10.77.0." + std::to_string(next++ % 150 + 100);
    }

    std::unique_ptr<qmsim::SimControl> module_;
    int descriptors_ = 0;
};

TEST_P(BenchFaultTable, ResultCodeThenTheModuleIsFoundAtOnce) {
    const BenchRow& row = GetParam();
    if (row.fault[0] != '\0') module_->Fault(row.channel, row.fault);

    char found[16] = {};
    if (std::string(row.channel) == "discovery") {
        EXPECT_EQ(Qm_Get_IPAddress(kModuleMac, found, sizeof(found)), row.result);
        if (row.result == RC_OK) {
            EXPECT_EQ(std::string(found), module_->Get("ip"));
        } else {
            EXPECT_STREQ(found, "") << "a failed search leaves an empty text";
        }
    } else {
        const std::string address = NewAddress();
        EXPECT_EQ(Qm_Set_IPAddress(kModuleMac, address.c_str(), 24), row.result) << address;
        if (row.result == RC_OK) {
            // The module restarts with the new address once the session ends.
            std::string now;
            for (int i = 0; i < 60 && (now = module_->Get("ip")) != address; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_EQ(now, address);
        }
    }
    ExpectNothingLeftBehind("faulty module");

    module_->ClearFaults();
    std::memset(found, 0, sizeof(found));
    EXPECT_EQ(Qm_Get_IPAddress(kModuleMac, found, sizeof(found)), RC_OK) << "next call";
    EXPECT_EQ(std::string(found), module_->Get("ip"));
    ExpectNothingLeftBehind("healthy module");
}

INSTANTIATE_TEST_SUITE_P(Rows, BenchFaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmevidence
