// qmnio scan on a bench of three simulated modules (10.77.0.11-13,
// 02-11-22-33-44-01..03): the listing, a module that answers wrongly, and a
// subnet where nobody answers; and the runs that end before any query.
#include "run_tool.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kModules = 3;

std::string controlSocket(int module) {
    const char *state = std::getenv("QM_BENCH_STATE");
    const char *name = std::getenv("QM_BENCH_NAME");
    if (!state || !name) return {};
    return std::string(state) + "/" + name + "-m" + std::to_string(module) + ".ctl";
}

qmnio_test::ToolRun qmnio(const std::vector<std::string> &args) {
    return qmnio_test::runTool(QMNIO_PATH, args, 30);
}

class ScanBench : public ::testing::Test {
protected:
    void SetUp() override {
        if (controlSocket(1).empty()) GTEST_SKIP() << "not inside a bench (QM_BENCH_STATE unset)";
        for (int k = 1; k <= kModules; ++k) {
            modules_.push_back(std::make_unique<qmsim::SimControl>(controlSocket(k)));
            modules_.back()->Reset();
        }
    }
    void TearDown() override {
        for (auto &module : modules_) module->Reset();
    }
    qmsim::SimControl &module(int k) { return *modules_.at(k - 1); }

    std::vector<std::unique_ptr<qmsim::SimControl>> modules_;
};

const char *const kAllThree =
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

TEST_F(ScanBench, JsonGivesOneObjectPerModule) {
    const auto run = qmnio({"--json", "scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"command\":\"scan\",\"ok\":true,\"mac\":\"02-11-22-33-44-01\",\"ip\":\"10.77.0.11\"}\n"
              "{\"command\":\"scan\",\"ok\":true,\"mac\":\"02-11-22-33-44-02\",\"ip\":\"10.77.0.12\"}\n"
              "{\"command\":\"scan\",\"ok\":true,\"mac\":\"02-11-22-33-44-03\",\"ip\":\"10.77.0.13\"}\n");
}

TEST_F(ScanBench, WaitBoundsTheRunAndLateRepliesAreLeftOut) {
    module(2).Fault("discovery", "delay 1500");
    const auto start = std::chrono::steady_clock::now();
    const auto run = qmnio({"scan", "--wait", "0.5"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "02-11-22-33-44-01  10.77.0.11\n02-11-22-33-44-03  10.77.0.13\n");
    EXPECT_LT(took, std::chrono::milliseconds(1400));
}

struct Malformed {
    const char *fault;
    const char *note;
};

class MalformedReply : public ScanBench, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedReply, IsSkippedWithANoteAndTheOthersAreListed) {
    module(2).Fault("discovery", GetParam().fault);
    const auto run = qmnio({"scan", "--wait", "0.5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "02-11-22-33-44-01  10.77.0.11\n02-11-22-33-44-03  10.77.0.13\n");
    EXPECT_NE(run.err.find(GetParam().note), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedReply,
    ::testing::Values(Malformed{"long", "skipped a 31-byte datagram from 10.77.0.12"},
                      Malformed{"short 5", "skipped a 25-byte datagram from 10.77.0.12"},
                      Malformed{"raw 00", "skipped a 1-byte datagram from 10.77.0.12"}));

TEST_F(ScanBench, NoAnswerEndsWithNotFoundAndAnEmptyListing) {
    for (int k = 1; k <= kModules; ++k) module(k).Fault("discovery", "silent");
    for (const char *json : {"", "--json"}) {
        std::vector<std::string> args{"scan", "--wait", "0.3"};
        if (*json) args.insert(args.begin(), json);
        const auto run = qmnio(args);
        EXPECT_EQ(run.exitCode, 3) << json;
        EXPECT_EQ(run.out, "") << json;
        EXPECT_NE(run.err.find("no module answered within 0.3 s"), std::string::npos) << run.err;
    }
}

TEST(ScanCommandLine, WaitOutsideItsRangeIsAUsageError) {
    for (const char *wait : {"0", "61", "soon"}) {
        const auto run = qmnio({"scan", "--wait", wait});
        EXPECT_EQ(run.exitCode, 2) << wait;
        EXPECT_EQ(run.out, "") << wait;
    }
}

TEST(ScanCommandLine, WithoutAUsableInterfaceTheLibraryDoesNotOpen) {
    const auto run = qmnio_test::runTool(QMNIO_PATH, {"scan", "--wait", "0.2"}, 30, true);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("qmnio: scan: could not open the library: RC_NO_INTERFACE"), std::string::npos)
        << run.err;
}

} // namespace
