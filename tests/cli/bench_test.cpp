// qmnio end to end, run in the host namespace of a bench with one simulated
// module (10.77.0.11, 02-11-22-33-44-01): what a person and a script see, and
// the exit code of each kind of failure. The library's own behaviour is
// tested elsewhere; here the device state only serves to tell whether the
// tool passed the right arguments and showed the right results.
#include "run_tool.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <unistd.h>
#include <cstdlib>
#include <regex>

namespace {

// Runs the tool through runTool and compares its exit code, stdout and stderr with what a user
// should get. A SimControl per simulated module gives the second view of the same run: tests plant
// device state or faults through it first and read state and connection counts back afterwards.
// Each bench fixture connects and resets its simulators in SetUp, or skips when the environment
// does not describe a bench it can use. BenchAssign wants two modules and BenchHosts three, so no
// single run covers both. The IsolatedCli tests need root instead of a bench.
const char* const kHost = "10.77.0.11";
const char* const kMac = "02-11-22-33-44-01";

// The default limit has to stay well above the longest waits the tests expect, such as the
// discovery wait of about 5 s.
qmnio_test::ToolRun qmnio(const std::vector<std::string>& args, int timeoutSeconds = 30) {
    return qmnio_test::runTool(QMNIO_PATH, args, timeoutSeconds);
}

// An empty result means that there is no bench, and SetUp skips on it. With a state directory
// /tmp/s and the name b the path is /tmp/s/b-m1.ctl, the socket of the first module.
std::string controlSocket() {
    const char* state = std::getenv("QM_BENCH_STATE");
    const char* name = std::getenv("QM_BENCH_NAME");
    if (!state || !name) return {};
    return std::string(state) + "/" + name + "-m1.ctl";
}

class BenchCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so sim_ stays null; the test body is not run then and may
        // use sim_ without a check.
        if (controlSocket().empty()) GTEST_SKIP() << "not inside a bench (QM_BENCH_STATE unset)";
        sim_ = std::make_unique<qmsim::SimControl>(controlSocket());
        // This fixture has no TearDown, so the tests rely on this call for their starting values,
        // such as analog outputs at 0000 and a sample count of 10, and for the end of a fault that
        // an earlier test set.
        sim_->Reset();
    }
    std::unique_ptr<qmsim::SimControl> sim_;
};

// The simulator is given the sum of the samples, not their mean: FFFFEC is -20 as a 24-bit two's
// complement number, and -20 over 10 samples reads as -2.
TEST_F(BenchCli, ReadShowsTheDeviceValuesForPeopleAndScripts) {
    // Sample count 10: channel k reads k, channel 2 reads -2.
    sim_->Set("ai 2", "FFFFEC");

    const auto human = qmnio({"ai-read", kHost});
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_EQ(human.out, "AI1=1 AI2=-2 AI3=3 AI4=4 AI5=5 AI6=6 AI7=7 AI8=8\n");
    EXPECT_EQ(human.err, "");  // no spinner: stderr is no terminal

    // The short spelling ai is reported under the full name ai-read, so a script sees one name
    // whatever was typed. One channel gives a single "value" beside its "channel".
    const auto json = qmnio({"--json", "ai", kHost, "2"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"command\":\"ai-read\",\"ok\":true,\"host\":\"10.77.0.11\",\"channel\":2,"
              "\"value\":-2}\n");

    // The same reading as a 16-bit unsigned number: 65536 - 2 = 65534.
    const auto asUnsigned = qmnio({"ai-read", kHost, "2", "--unsigned"});
    EXPECT_EQ(asUnsigned.out, "AI2=65534\n");
}

TEST_F(BenchCli, WriteReachesTheDeviceAndIsReported) {
    const auto human = qmnio({"ao-write", kHost, "3", "-1"});
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_EQ(human.out, "10.77.0.11: analog output 3 set to -1\n");
    // The output register holds 12 bits, so -1 arrives as 0FFF. The other three outputs must still
    // be at zero, which shows that only channel 3 was written.
    EXPECT_EQ(sim_->Get("da"), "0000 0000 0FFF 0000");

    // Two values after --all go to channels 1 and 2 and leave the rest alone: 100 is 0064 and 200
    // is 00C8.
    const auto json = qmnio({"ao-write", kHost, "--all", "100", "200", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"command\":\"ao-write\",\"ok\":true,\"host\":\"10.77.0.11\","
              "\"values\":[100,200]}\n");
    EXPECT_EQ(sim_->Get("da 1"), "0064");
    EXPECT_EQ(sim_->Get("da 2"), "00C8");

    const auto readBack = qmnio({"ao-read", kHost});
    // Reading back gives the unsigned form, so the -1 written to channel 3 above comes back as
    // 4095. It also shows that the shorter --all write did not clear that channel.
    EXPECT_EQ(readBack.out, "AO1=100 AO2=200 AO3=4095 AO4=0\n");
}

TEST_F(BenchCli, EachSettingGoesToItsOwnExport) {
    // Distinct values, so that a setting routed to the wrong export shows.
    struct Case {
        const char* setting;
        const char* value;
        const char* key;
    } cases[] = {{"range", "3", "ai.range"},
                 {"speed", "200", "ai.scan_speed"},
                 {"interval", "7", "ai.channel_interval"},
                 {"samples", "20", "ai.sample_count"},
                 {"offset-binary", "1", "ai.offset_binary"}};
    for (const Case& c : cases) {
        const auto run = qmnio({"ai-set", kHost, c.setting, c.value});
        EXPECT_EQ(run.exitCode, 0) << c.setting << ": " << run.err;
        EXPECT_EQ(sim_->Get(c.key), c.value) << c.setting;
    }
    EXPECT_EQ(qmnio({"do-set", kHost, "1"}).exitCode, 0);
    // Checked before pin-set runs: both commands write 1, so if the two were swapped, a check
    // after both of them would still find a 1 in each place.
    EXPECT_EQ(sim_->Get("do"), "1");
    EXPECT_EQ(qmnio({"pin-set", kHost, "1"}).exitCode, 0);
    EXPECT_EQ(sim_->Get("pin.out"), "1");
}

// The arguments hold no IP address, so the one in the output has to come from the module's answer
// to the discovery.
TEST_F(BenchCli, FindsTheModuleByItsHardwareAddress) {
    const auto run = qmnio({"--json", "find", "02-11-22-33-44-01"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"command\":\"find\",\"ok\":true,\"mac\":\"02-11-22-33-44-01\","
              "\"ip\":\"10.77.0.11\"}\n");
}

TEST_F(BenchCli, RepeatedReadGivesOneTimedLinePerRead) {
    sim_->Set("di", "5");
    const auto run = qmnio({"--json", "di-read", kHost, "--count", "3", "--interval", "0.1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The time differs from run to run, so only its characters are checked, while the other fields
    // must match exactly. In the raw string \n is left for the regex, which reads it as a line
    // end.
    const std::string oneLine =
        R"(\{"command":"di-read","ok":true,"time":"[0-9T:.+-]+","host":"10\.77\.0\.11","state":5\}\n)";
    // regex_match has to consume the whole output, so a fourth line or any stray text fails as
    // well as a missing line.
    const std::regex threeLines("(" + oneLine + "){3}");
    EXPECT_TRUE(std::regex_match(run.out, threeLines)) << run.out;
}

TEST_F(BenchCli, RejectedCommandExitsWithFourAndNamesTheCode) {
    // The fault stays set for both runs below, so a write and a read each meet the rejection.
    sim_->Fault("command", "reject only=o");

    const auto human = qmnio({"do-set", kHost, "1"});
    EXPECT_EQ(human.exitCode, 4);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err,
              "qmnio: do-set 10.77.0.11: RC_DEVICE_REJECTED (-1009): the device "
              "rejected the command\n");

    // With --json a failure is a result too: it goes to stdout with the library call and its code,
    // and stderr stays empty, so a script has one stream to parse.
    const auto json = qmnio({"--json", "do-read", kHost});
    EXPECT_EQ(json.exitCode, 4);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out,
              "{\"command\":\"do-read\",\"ok\":false,\"host\":\"10.77.0.11\","
              "\"call\":\"Qm_IO_Get_Do\",\"rc\":-1009,\"error\":\"RC_DEVICE_REJECTED\","
              "\"message\":\"the device rejected the command\"}\n");
}

TEST_F(BenchCli, UsageErrorExitsWithTwoAndSendsNothing) {
    // The count read at the end has to stand for this run alone, so the log is cleared first.
    sim_->ResetLog();
    // Channel 9 is one past the last input. The message must name the argument, and the connection
    // count of 0 shows that the check comes before any traffic.
    const auto run = qmnio({"ai-read", kHost, "9"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("CHANNEL"), std::string::npos) << run.err;
    EXPECT_EQ(sim_->Get("connections command"), "0");
}

TEST_F(BenchCli, AddressWhereNothingAcceptsTheConnectionGetsAHint) {
    // The bench host itself refuses port 14001; nobody has 10.77.0.99, so
    // the connection fails when address resolution gives up (about 3 s).
    for (const char* host : {"10.77.0.1", "10.77.0.99"}) {
        // A refused connection and an address nobody holds fail in different ways on the network,
        // yet both must end as the same code, exit status 1 and hint.
        const auto run = qmnio({"do-read", host});
        EXPECT_EQ(run.exitCode, 1) << host;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("do-read ") + host + ": RC_SEND_FAILED (-201)"),
                  std::string::npos)
            << run.err;
        // The leading line break in the searched text requires the hint to start a line of its own
        // after the error.
        EXPECT_NE(run.err.find(std::string("\nqmnio: nothing accepted the connection at ") + host),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(BenchCli, FirmwareTextReadsTheSameForPeopleAndScripts) {
    // UTF-8 e-acute and a backslash: two bytes shown as \xNN, the backslash doubled.
    sim_->Set("version", "Rev\xC3\xA9 \\1");
    // The version set above is 8 bytes long: three letters, two bytes of the e-acute, a blank, a
    // backslash and a digit. Twelve blanks fill it up to 20.
    const auto human = qmnio({"firmware", kHost});
    EXPECT_EQ(human.exitCode, 0) << human.err;
    const std::string padding(12, ' ');  // the simulator pads the 8 bytes to 20
    const std::string shown = "Rev\\xC3\\xA9 \\\\1" + padding;
    EXPECT_EQ(human.out, "10.77.0.11 firmware: " + shown + "\n");

    // JSON escapes the text that is already in its shown form, so each backslash doubles once
    // more: the single one in the device is two for people and four in the JSON text.
    const auto json = qmnio({"--json", "firmware", kHost});
    EXPECT_EQ(json.out,
              "{\"command\":\"firmware\",\"ok\":true,\"host\":\"10.77.0.11\","
              "\"firmware\":\"Rev\\\\xC3\\\\xA9 \\\\\\\\1" +
                  padding + "\"}\n");
}

TEST_F(BenchCli, IntervalThatWouldFloodTheDeviceIsRefusedBeforeAnyConnection) {
    sim_->ResetLog();
    for (const char* interval : {"0", "0.01", "nan", "inf", "0x10", "-1"}) {
        // The values cover zero, a number below the lower limit of 0.1, NaN, infinity, hexadecimal
        // and a negative number. Should one be accepted by mistake, --count 3 still ends the run.
        const auto run = qmnio({"do-read", kHost, "--interval", interval, "--count", "3"});
        EXPECT_EQ(run.exitCode, 2) << interval;
        // rfind with position 0 finds the text only at the very start, which makes this a test of
        // the prefix.
        EXPECT_EQ(run.err.rfind("qmnio: do-read: --interval: ", 0), 0u) << run.err;
    }
    // The log was cleared once before the loop, so this 0 covers all six runs.
    EXPECT_EQ(sim_->Get("connections command"), "0");
}

// Takes the library's whole discovery wait (about 5 s): runs on a bench of
// its own so that it does not hold up the others.
TEST_F(BenchCli, UnknownHardwareAddressIsNotFound) {
    const auto run = qmnio({"find", "02-11-22-33-44-99"});
    // A module that does not answer the search has an exit code of its own, apart from 1 for a
    // failed connection and 4 for a rejected command.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "qmnio: find 02-11-22-33-44-99: RC_DEVICE_NOT_FOUND (-1008): no device "
              "with that hardware address answered\n");
}

// assign's address check, on a bench of two modules (02-11-22-33-44-01 at
// 10.77.0.11, 02-11-22-33-44-02 at 10.77.0.12). The ARP probes are
// broadcasts: they run on the bench only.
// The host namespace's neighbour entry for ip, as "ip neigh" shows it.
std::string neighbourEntry(const std::string& ip) {
    // stderr is joined to stdout so that a failing ip command gives some text; the caller expects
    // an empty result and would otherwise take the failure for a missing entry.
    const std::string command = "ip neigh show to " + ip + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

class BenchAssign : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* state = std::getenv("QM_BENCH_STATE");
        const char* name = std::getenv("QM_BENCH_NAME");
        const char* modules = std::getenv("QM_BENCH_MODULES");
        if (!state || !name || !modules || std::string(modules) != "2") {
            GTEST_SKIP() << "needs a bench of two modules";
        }
        const std::string base = std::string(state) + "/" + name;
        first_ = std::make_unique<qmsim::SimControl>(base + "-m1.ctl");
        second_ = std::make_unique<qmsim::SimControl>(base + "-m2.ctl");
        for (auto* sim : {first_.get(), second_.get()}) sim->Reset();
        // Tests here move modules, and FreeAddressIsAssigned leaves the second one at 10.77.0.50.
        // Both addresses are therefore set again before each test.
        first_->Set("ip", "10.77.0.11");
        second_->Set("ip", "10.77.0.12");
    }
    std::unique_ptr<qmsim::SimControl> first_, second_;
};

TEST_F(BenchAssign, AddressInUseIsRefusedWithExitSevenAndNothingChanges) {
    // The second module asks for the address of the first, so the probe is answered by a device
    // other than the one being assigned.
    const auto human = qmnio({"assign", "02-11-22-33-44-02", "10.77.0.11"});
    EXPECT_EQ(human.exitCode, 7);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err,
              "qmnio: assign 02-11-22-33-44-02: 10.77.0.11 is already in use by "
              "02-11-22-33-44-01; nothing was changed (--force assigns it all the same)\n");

    const auto json =
        qmnio({"--json", "assign", "02-11-22-33-44-02", "10.77.0.11", "--number", "3"});
    EXPECT_EQ(json.exitCode, 7);
    EXPECT_NE(json.out.find("\"ok\":false,\"mac\":\"02-11-22-33-44-02\",\"ip\":\"10.77.0.11\","
                            "\"number\":3,\"error\":\"ADDRESS_IN_USE\""),
              std::string::npos)
        << json.out;
    // The closing brace in the searched text requires holder to be the last field of the object.
    EXPECT_NE(json.out.find("\"holder\":\"02-11-22-33-44-01\"}"), std::string::npos) << json.out;

    // This computer's own address is in use too.
    const auto own = qmnio({"assign", "02-11-22-33-44-02", "10.77.0.1"});
    EXPECT_EQ(own.exitCode, 7);
    EXPECT_NE(own.err.find("10.77.0.1 is already in use by this computer"), std::string::npos)
        << own.err;

    // Read after all three refused runs: the second module kept its address, and neither module
    // saw a setup connection in any of them.
    EXPECT_EQ(second_->Get("ip"), "10.77.0.12");
    EXPECT_EQ(second_->Get("connections setup"), "0");
    EXPECT_EQ(first_->Get("connections setup"), "0");
}

// The check finds a holder here too, but it is the very module being assigned, so this is no
// conflict. The setup count of 1 shows that the assignment is carried out and not skipped as
// needless.
TEST_F(BenchAssign, DeviceMayTakeAgainTheAddressItHolds) {
    const auto run = qmnio({"assign", "02-11-22-33-44-01", "10.77.0.11"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(first_->Get("connections setup"), "1");
}

TEST_F(BenchAssign, FreeAddressIsAssigned) {
    const auto run = qmnio({"assign", "02-11-22-33-44-02", "10.77.0.50"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Without --number the module is given number 0, and the message says so.
    EXPECT_EQ(run.out, "02-11-22-33-44-02 was given the address 10.77.0.50 (number 0)\n");
    EXPECT_EQ(second_->Get("ip"), "10.77.0.50");
}

TEST_F(BenchAssign, WithoutRootRightsNothingIsTriedAndTheToolSaysWhatIsNeeded) {
    // The fourth argument leaves the tool in the bench's network; the fifth runs it without root
    // rights.
    const auto run = qmnio_test::runTool(QMNIO_PATH, {"assign", "02-11-22-33-44-02", "10.77.0.50"},
                                         30, false, true);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("could not check that 10.77.0.50 is free"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\nqmnio: assign needs root rights and the system's arp command, "
                           "/usr/sbin/arp (Debian package net-tools)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(second_->Get("ip"), "10.77.0.12");
    EXPECT_EQ(second_->Get("connections setup"), "0");
}

// Addresses no module can take are refused as usage errors before anything
// is sent: no probe, no arp entry, no setup connection, also with --force.
TEST_F(BenchAssign, SubnetEdgesAndTheUnspecifiedAddressAreUsageErrors) {
    for (const char* ip : {"10.77.0.0", "10.77.0.255", "0.0.0.0"}) {
        // --force skips the question of who holds an address, not the question of whether a module
        // can have it, so both forms must fail alike.
        for (bool force : {false, true}) {
            std::vector<std::string> args{"assign", "02-11-22-33-44-02", ip};
            if (force) args.push_back("--force");
            const auto run = qmnio(args);
            EXPECT_EQ(run.exitCode, 2) << ip << run.err;
            EXPECT_EQ(run.out, "") << ip;
            EXPECT_NE(run.err.find(std::string("qmnio: assign: IP: '") + ip + "' is "),
                      std::string::npos)
                << run.err;
            // An attempt to assign would leave a neighbour entry for the address; an empty result
            // shows that the refusal came earlier.
            EXPECT_EQ(neighbourEntry(ip), "") << ip;
        }
    }
    EXPECT_NE(qmnio({"assign", "02-11-22-33-44-02", "10.77.0.255"})
                  .err.find("is the broadcast address of this computer's subnet 10.77.0.0/24"),
              std::string::npos);
    EXPECT_EQ(second_->Get("ip"), "10.77.0.12");
    EXPECT_EQ(second_->Get("connections setup"), "0");
}

TEST_F(BenchAssign, ForceSkipsTheCheck) {
    const auto run = qmnio({"assign", "02-11-22-33-44-02", "10.77.0.11", "--force"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(second_->Get("ip"), "10.77.0.11");
    second_->Set("ip", "10.77.0.12");
}

// Several modules in one invocation, on a bench of three: each result is
// labelled with its module, in the order given, and a silent module costs
// its own wait only: the others are read beside it.
class BenchHosts : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* state = std::getenv("QM_BENCH_STATE");
        const char* name = std::getenv("QM_BENCH_NAME");
        const char* modules = std::getenv("QM_BENCH_MODULES");
        if (!state || !name || !modules || std::string(modules) != "3") {
            GTEST_SKIP() << "needs a bench of three modules";
        }
        // k follows the socket names -m1 to -m3, so sims_[0] is the module at 10.77.0.11.
        for (int k = 1; k <= 3; ++k) {
            sims_.push_back(std::make_unique<qmsim::SimControl>(std::string(state) + "/" + name +
                                                                "-m" + std::to_string(k) + ".ctl"));
            sims_.back()->Reset();
            const char* const sums[] = {"00000A", "000014", "00001E"};  // 1, 2, 3 after 10 samples
            // Gives each module its own number on channel 1 (0A is 10, and 10 over 10 samples is
            // 1), so a value printed under the wrong address shows.
            sims_.back()->Set("ai 1", sums[k - 1]);
        }
    }
    // Ends the silent faults, so that whatever uses the bench next does not wait for them.
    // GoogleTest calls this after a skipped SetUp as well; sims_ is empty then and the loop does
    // nothing.
    void TearDown() override {
        for (auto& sim : sims_) sim->Reset();
    }
    std::vector<std::unique_ptr<qmsim::SimControl>> sims_;
};

TEST_F(BenchHosts, EachResultIsLabelledWithItsModule) {
    // The higher address comes first on purpose: the output has to follow the order on the command
    // line, not the order of the addresses.
    const auto text = qmnio({"ai-read", "10.77.0.13,10.77.0.11", "1"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "10.77.0.13: AI1=3\n10.77.0.11: AI1=1\n");
    const auto json = qmnio({"--json", "di-read", "10.77.0.11,10.77.0.12,10.77.0.13"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"command\":\"di-read\",\"ok\":true,\"host\":\"10.77.0.11\",\"state\":0}\n"
              "{\"command\":\"di-read\",\"ok\":true,\"host\":\"10.77.0.12\",\"state\":0}\n"
              "{\"command\":\"di-read\",\"ok\":true,\"host\":\"10.77.0.13\",\"state\":0}\n");
    const auto firmware = qmnio({"firmware", "10.77.0.11,10.77.0.12"});
    EXPECT_EQ(firmware.exitCode, 0) << firmware.err;
    EXPECT_EQ(firmware.out.rfind("10.77.0.11 firmware: ", 0), 0u) << firmware.out;
    EXPECT_NE(firmware.out.find("\n10.77.0.12 firmware: "), std::string::npos) << firmware.out;
}

TEST_F(BenchHosts, SilentModulesFailAloneWhileTheOthersAreRead) {
    sims_[0]->Fault("command", "silent");
    sims_[1]->Fault("command", "silent");
    // Two waits of 5 s in a row would take at least 10 s, so the limit of 9 s below tells parallel
    // reads from serial ones.
    const auto start = std::chrono::steady_clock::now();
    const auto run = qmnio({"--json", "do-read", "10.77.0.11,10.77.0.12,10.77.0.13"});
    const auto took = std::chrono::steady_clock::now() - start;
    // One failed module is enough for a failing exit status, although the third was read.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::vector<std::string> lines;
    // Cuts the output at its line ends. Text after the last line break is not collected, so the
    // count of three below also requires the third line to be ended.
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(run.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string host = "\"host\":\"10.77.0.1" + std::to_string(i + 1) + "\"";
        EXPECT_NE(lines[i].find(host), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(i < 2 ? "\"error\":\"RC_RECEIVE_TIMEOUT\"" : "\"ok\":true"),
                  std::string::npos)
            << lines[i];
    }
    // The two waits of 5 s ran side by side, not one after the other.
    EXPECT_LT(took, std::chrono::seconds(9));
}

// Outside any bench: a namespace with loopback alone gives the library no
// interface to open on. Nothing is sent anywhere.
TEST(IsolatedCli, LibraryThatCannotOpenExitsWithFive) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    // The command line is valid, so the run gets past the parser and fails at opening the library;
    // the host is not reached.
    const auto run = qmnio_test::runTool(QMNIO_PATH, {"do-read", kHost}, 30, true);
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("could not open the library: RC_NO_INTERFACE (-14)"), std::string::npos)
        << run.err;
}

// The program's own answers without any device: --version for manual-page
// tools, and exit status 2 with the qmnio: prefix for every usage error.
TEST(IsolatedCli, VersionAndUsageErrorsEndAsDocumented) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    const auto version = qmnio_test::runTool(QMNIO_PATH, {"--version"}, 30, true);
    EXPECT_EQ(version.exitCode, 0);
    // Accepts forms such as "qmnio 2" or "qmnio 1.4.0", so a new version number does not break the
    // test.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("qmnio [0-9]+(\\.[0-9]+)*\n")))
        << version.out;
    EXPECT_EQ(version.err, "");

    // The first element spells out its type, from which the type of the list is deduced; the plain
    // braces after it then become vectors too, and {} is a call without arguments.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 {"frobnicate"},
                                                 {},
                                                 {"do-read", kHost, "--interval", "0"}}) {
        const auto run = qmnio_test::runTool(QMNIO_PATH, args, 30, true);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("qmnio: ", 0), 0u) << run.err;
    }
}

}  // namespace
