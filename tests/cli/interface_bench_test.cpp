// qmnio on a host with two usable interfaces (a bench with --other-segment):
// module 1 at 10.77.0.11 behind veth0, the other segment's module
// 02-11-22-33-55-01 at 10.78.0.11 behind veth1. --interface (or
// QM_NIO_INTERFACE) picks the side for the library and the scan alike.
#include "run_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The cases below that set QM_NIO_INTERFACE rely on the tool seeing this process's environment, so
// setenv has to come before this call.
qmnio_test::ToolRun qmnio(const std::vector<std::string>& args) {
    return qmnio_test::runTool(QMNIO_PATH, args, 30);
}

class InterfaceBench : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip raised in SetUp returns at once and keeps the test body from running; TearDown
        // still runs, and unsetting an absent variable does no harm there.
        if (!std::getenv("QM_BENCH_NAME")) GTEST_SKIP() << "not inside a bench";
        // A value inherited from the shell would already choose a side, and the test that makes no
        // choice would then test something else.
        unsetenv("QM_NIO_INTERFACE");
    }
    void TearDown() override { unsetenv("QM_NIO_INTERFACE"); }
};

// With two usable interfaces and no choice the run must end with 5, and the error text must name
// both the result code and the option that resolves it.
TEST_F(InterfaceBench, WithoutAChoiceTheLibraryDoesNotOpen) {
    const auto run = qmnio({"scan", "--wait", "0.3"});
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_NE(run.err.find("RC_SEVERAL_INTERFACES"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--interface"), std::string::npos) << run.err;
}

TEST_F(InterfaceBench, ScanAndFindOnTheChosenSide) {
    struct Case {
        std::vector<std::string> args;
        const char* environment;  // QM_NIO_INTERFACE, or null
        std::string out;
    };
    // The option is given before and after the command, by interface name and by the address
    // 10.77.0.1. The whole output is compared, so a module listed from the other side fails the
    // row too.
    const Case cases[] = {
        {{"--interface", "veth1", "scan", "--wait", "0.3"},
         nullptr,
         "02-11-22-33-55-01  10.78.0.11\n"},
        {{"scan", "--wait", "0.3", "--interface", "10.77.0.1"},
         nullptr,
         "02-11-22-33-44-01  10.77.0.11\n"},
        {{"scan", "--wait", "0.3"}, "veth1", "02-11-22-33-55-01  10.78.0.11\n"},
        // The option wins over the environment.
        {{"--interface", "veth0", "scan", "--wait", "0.3"},
         "veth1",
         "02-11-22-33-44-01  10.77.0.11\n"},
        {{"--interface", "veth1", "find", "02-11-22-33-55-01"},
         nullptr,
         "02-11-22-33-55-01 is at 10.78.0.11\n"},
    };
    for (const Case& c : cases) {
        if (c.environment) {
            setenv("QM_NIO_INTERFACE", c.environment, 1);
        } else {
            // The environment outlives a row: the fourth one sets veth1, and without this the find
            // row would run with the variable as well as the option.
            unsetenv("QM_NIO_INTERFACE");
        }
        const auto run = qmnio(c.args);
        // The second argument labels a failure, so each row needs at least two.
        EXPECT_EQ(run.exitCode, 0) << c.args[1] << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[1];
    }
}

TEST_F(InterfaceBench, AChoiceThatNamesNothingSaysSo) {
    const auto run = qmnio({"--interface", "wlan7", "scan"});
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_NE(run.err.find("RC_NO_INTERFACE"), std::string::npos) << run.err;
    // The choice came in as an option, yet the message is expected to quote it as a value of
    // QM_NIO_INTERFACE.
    EXPECT_NE(run.err.find("QM_NIO_INTERFACE=wlan7 names no usable network interface"),
              std::string::npos)
        << run.err;
    // An empty name ends with 2, not with the 5 of a name that matches no interface.
    const auto empty = qmnio({"--interface", "", "scan"});
    EXPECT_EQ(empty.exitCode, 2) << empty.err;
}

}  // namespace
