// qmnio scan on a bench of three simulated modules (10.77.0.11-13,
// 02-11-22-33-44-01..03): the listing, a module that answers wrongly, and a
// subnet where nobody answers; and the runs that end before any query.
#include "run_tool.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kModules = 3;

// With state directory /tmp/b and bench name qm, module 2 gives /tmp/b/qm-m2.ctl. The result is
// empty when either variable is unset, which SetUp takes to mean that no bench is running.
std::string controlSocket(int module) {
    const char* state = std::getenv("QM_BENCH_STATE");
    const char* name = std::getenv("QM_BENCH_NAME");
    if (!state || !name) return {};
    return std::string(state) + "/" + name + "-m" + std::to_string(module) + ".ctl";
}

qmnio_test::ToolRun qmnio(const std::vector<std::string>& args) {
    return qmnio_test::runTool(QMNIO_PATH, args, 30);
}

class ScanBench : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp at once. TearDown still runs afterwards, finds modules_
        // empty and does nothing.
        if (controlSocket(1).empty()) GTEST_SKIP() << "not inside a bench (QM_BENCH_STATE unset)";
        for (int k = 1; k <= kModules; ++k) {
            modules_.push_back(std::make_unique<qmsim::SimControl>(controlSocket(k)));
            // The simulators run outside this process, so each test resets them before and after.
            // The expected listings and the query count rely on no fault or count being left from
            // an earlier run.
            modules_.back()->Reset();
        }
    }
    void TearDown() override {
        for (auto& module : modules_) module->Reset();
    }
    // Modules count from 1, as in the socket names. A number outside 1 to 3 makes at() throw; 0
    // does too, as -1 turns into a huge index.
    qmsim::SimControl& module(int k) { return *modules_.at(k - 1); }

    std::vector<std::unique_ptr<qmsim::SimControl>> modules_;
};

const char* const kAllThree =
    "02-11-22-33-44-01  10.77.0.11\n"
    "02-11-22-33-44-02  10.77.0.12\n"
    "02-11-22-33-44-03  10.77.0.13\n";

TEST_F(ScanBench, ListsEveryModuleOnceSortedByAddress) {
    const auto run = qmnio({"scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kAllThree);
    EXPECT_EQ(run.err, "");
    // One query, answered once by each module.
    for (int k = 1; k <= kModules; ++k) EXPECT_EQ(module(k).Get("connections discovery"), "1");
}

TEST_F(ScanBench, JsonGivesOneObjectWithTheList) {
    const auto run = qmnio({"--json", "scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        run.out,
        R"({"command":"scan","ok":true,"modules":[{"mac":"02-11-22-33-44-01","ip":"10.77.0.11"},)"
        R"({"mac":"02-11-22-33-44-02","ip":"10.77.0.12"},{"mac":"02-11-22-33-44-03","ip":"10.77.0.13"}],)"
        R"("skipped":0,"left_out":0})"
        "\n");
    EXPECT_EQ(run.err, "");
}

// Two modules answering with one hardware address: both listed, both marked.
TEST_F(ScanBench, AHardwareAddressAtTwoAddressesIsMarked) {
    // Module 3 sends a reply of the right length whose last six bytes are module 1's hardware
    // address. The listing is ordered by IP address, so the two marked rows stand first and third,
    // with module 2 between them.
    module(3).Fault("discovery",
                    "raw 000000000000000000000000000000000000000000000000021122334401");
    const auto run = qmnio({"scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "02-11-22-33-44-01  10.77.0.11  ! hardware address heard at several addresses\n"
              "02-11-22-33-44-02  10.77.0.12\n"
              "02-11-22-33-44-01  10.77.0.13  ! hardware address heard at several addresses\n");
}

TEST_F(ScanBench, WaitBoundsTheRunAndLateRepliesAreLeftOut) {
    // The delay is three times the 0.5 s wait, so this reply arrives after the scan has stopped
    // listening.
    module(2).Fault("discovery", "delay 1500");
    const auto start = std::chrono::steady_clock::now();
    const auto run = qmnio({"scan", "--wait", "0.5"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "02-11-22-33-44-01  10.77.0.11\n02-11-22-33-44-03  10.77.0.13\n");
    // The limit lies below the 1500 ms delay, so a scan that waited for the late reply would fail.
    // It still leaves 900 ms beyond the wait for starting and ending the process.
    EXPECT_LT(took, std::chrono::milliseconds(1400));
}

struct Malformed {
    const char* fault;
    const char* note;
};

// ScanBench already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedReply : public ScanBench, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedReply, IsSkippedWithOneSummaryLineAndTheOthersAreListed) {
    // Two modules get the same fault, which makes the skipped count 2, while module 1 stays
    // healthy and must still be listed.
    module(2).Fault("discovery", GetParam().fault);
    module(3).Fault("discovery", GetParam().fault);
    const auto run = qmnio({"scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "02-11-22-33-44-01  10.77.0.11\n");
    // One line however many arrive; the first may come from either module.
    const std::string line = std::string(
                                 "qmnio: scan: skipped 2 datagrams that are no reply (a reply "
                                 "has 30 bytes); the first: ") +
                             GetParam().note;
    EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A proper reply has 30 bytes: "long" adds one to make 31, "short 5" removes five to leave 25, and
// "raw 00" sends a single byte.
INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedReply,
    ::testing::Values(Malformed{"long", "a 31-byte datagram from 10.77.0.1"},
                      Malformed{"short 5", "a 25-byte datagram from 10.77.0.1"},
                      Malformed{"raw 00", "a 1-byte datagram from 10.77.0.1"}));

TEST_F(ScanBench, NoAnswerEndsWithNotFoundAndAnEmptyListing) {
    for (int k = 1; k <= kModules; ++k) module(k).Fault("discovery", "silent");
    const auto text = qmnio({"scan", "--wait", "0.3"});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "qmnio: scan: no module answered within 0.3 s\n");
    // With --json the failure is reported on stdout as an object with an empty module list, and
    // stderr stays empty. The exit code is 3 in both forms.
    const auto json = qmnio({"--json", "scan", "--wait", "0.3"});
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_EQ(json.out, R"({"command":"scan","ok":false,"error":"NOT_FOUND","message":"no module )"
                        R"(answered within 0.3 s","modules":[],"skipped":0,"left_out":0})"
                        "\n");
    EXPECT_EQ(json.err, "");
}

TEST(ScanCommandLine, WaitOutsideItsRangeIsAUsageError) {
    // 0 and 61 are numbers that must be refused, and "soon" is no number at all. "nan" and "inf"
    // are accepted by the standard floating-point parsers, and nan compares false with any bound,
    // so they are tried separately.
    for (const char* wait : {"0", "61", "soon", "nan", "inf"}) {
        const auto run = qmnio({"scan", "--wait", wait});
        EXPECT_EQ(run.exitCode, 2) << wait;
        EXPECT_EQ(run.out, "") << wait;
    }
}

TEST(ScanCommandLine, WithoutAUsableInterfaceTheLibraryDoesNotOpen) {
    // The last argument puts the tool in a network namespace with only loopback, so this test
    // needs no bench. Creating the namespace takes root privilege; without it the child ends with
    // 127 and not the expected 5.
    const auto run = qmnio_test::runTool(QMNIO_PATH, {"scan", "--wait", "0.2"}, 30, true);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("qmnio: scan: could not open the library: RC_NO_INTERFACE"),
              std::string::npos)
        << run.err;
}

}  // namespace
