// The checks before an address is assigned, in their order: no call reaches
// the library before every check has passed.
#include <gtest/gtest.h>

#include "core/address_setup.h"

namespace {

using Outcome = hostnet::ProbeResult::Outcome;

// Only the setup calls are scripted; a module read here is a fault.
class SegmentStandIn final : public qmgw::DeviceAccess {
  public:
    // Returned unchanged by CheckNewAddress; a test fills it in before the call.
    hostnet::ProbeResult check;
    int assignResult = 0;
    // Every recorded call in order, with its arguments, so a single comparison shows both what was
    // called and what was not.
    std::vector<std::string> calls;

    int ReadAnalogInputs(const std::string&, std::vector<int>&) override { return Fault(); }
    int ReadAnalogOutputs(const std::string&, std::vector<int>&) override { return Fault(); }
    int ReadDigitalInput(const std::string&) override { return Fault(); }
    int ReadDigitalOutput(const std::string&) override { return Fault(); }
    int ReadPins(const std::string&, std::vector<int>&) override { return Fault(); }
    int SetDigitalOutput(const std::string&, int) override { return Fault(); }
    int SetAnalogOutput(const std::string&, int, int) override { return Fault(); }
    int SetPinOutput(const std::string&, int) override { return Fault(); }
    int FindAddress(const std::string&, std::string&) override { return Fault(); }
    // Answers without recording anything, so a neighbour lookup would not show up in the call
    // list.
    std::optional<std::string> NeighbourMac(const std::string&) override { return ""; }
    std::string ScanSegment(double wait, std::vector<hostnet::FoundModule>& found) override {
        // std::to_string writes a double with six decimals, which is the form the scan test
        // expects.
        calls.push_back("scan " + std::to_string(wait));
        found = {{"02-11-22-33-44-01", "10.77.0.11", {}}};
        return "";
    }
    hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string& mac) override {
        // The hardware address is recorded as received, which lets a case with lower-case input
        // show that it was converted before this call.
        calls.push_back("check " + ip + " " + mac);
        return check;
    }
    int AssignAddress(const std::string& mac, const std::string& ip) override {
        calls.push_back("assign " + mac + " " + ip);
        return assignResult;
    }

  private:
    // The entry left here makes any comparison of the call list fail, even if the caller ignores
    // the -1.
    int Fault() {
        calls.push_back("module call");
        return -1;
    }
};

// Each case scripts the probe's outcome and the library's result, then compares the code, the
// error and the calls. Malformed or unusable addresses must leave the call list empty; an address
// in use or a failed probe must stop after the check. An address outside the subnet still goes on
// to the assignment, so that the library's own refusal, -1007, is what gets reported.
TEST(AddressSetup, EveryCheckComesBeforeTheAssignment) {
    struct Case {
        const char* mac;
        const char* ip;
        Outcome probe;
        int library;
        // Empty when the library was never asked to assign; otherwise the library's own result,
        // whether 0 or an error code.
        std::optional<int> code;
        // Matched as a substring, so the rest of the message can change without breaking the case.
        const char* error;  // part of it
        std::vector<std::string> calls;
    } cases[] = {
        {"02-11-22-33-44-01",
         "10.77.0.60",
         Outcome::Free,
         0,
         0,
         "",
         {"check 10.77.0.60 02-11-22-33-44-01", "assign 02-11-22-33-44-01 10.77.0.60"}},
        // Colons and lower case as typed; the library gets its own form.
        {"02:11:22:33:44:0a",
         "10.77.0.60",
         Outcome::Free,
         0,
         0,
         "",
         {"check 10.77.0.60 02:11:22:33:44:0A", "assign 02:11:22:33:44:0A 10.77.0.60"}},
        {"02-11-22-33-44", "10.77.0.60", Outcome::Free, 0, std::nullopt, "hardware address", {}},
        {"02-11-22-33-44-01", "10.77.0.060", Outcome::Free, 0, std::nullopt, "dotted IPv4", {}},
        {"02-11-22-33-44-01", "gateway.local", Outcome::Free, 0, std::nullopt, "dotted IPv4", {}},
        {"02-11-22-33-44-01", "255.255.255.255", Outcome::Free, 0, std::nullopt, "no host's", {}},
        {"02-11-22-33-44-01", "0.0.0.0", Outcome::Free, 0, std::nullopt, "no host's", {}},
        {"02-11-22-33-44-01",
         "10.77.0.12",
         Outcome::InUse,
         0,
         std::nullopt,
         "already in use by 02-11-22-33-44-02",
         {"check 10.77.0.12 02-11-22-33-44-01"}},
        {"02-11-22-33-44-01",
         "10.77.0.255",
         Outcome::Failed,
         0,
         std::nullopt,
         "nothing was changed: the problem",
         {"check 10.77.0.255 02-11-22-33-44-01"}},
        // Outside the subnet: the library refuses it with its own code.
        {"02-11-22-33-44-01",
         "192.168.9.9",
         Outcome::OutsideSubnet,
         -1007,
         -1007,
         "RC_NOT_IN_SUBNET",
         {"check 192.168.9.9 02-11-22-33-44-01", "assign 02-11-22-33-44-01 192.168.9.9"}},
    };
    for (const Case& c : cases) {
        SegmentStandIn segment;
        segment.check.outcome = c.probe;
        // Holder and problem are set in every case, whatever the outcome. Only the in-use case
        // expects the holder in its error, and only the failed probe expects the problem text.
        segment.check.holder = "02-11-22-33-44-02";
        segment.check.problem = "the problem";
        segment.assignResult = c.library;
        const qmgw::AssignOutcome outcome = qmgw::AssignModuleAddress(segment, c.mac, c.ip);
        EXPECT_EQ(outcome.code, c.code) << c.mac << " " << c.ip;
        EXPECT_NE(outcome.error.find(c.error), std::string::npos) << c.ip << ": " << outcome.error;
        EXPECT_EQ(segment.calls, c.calls) << c.mac << " " << c.ip;
    }
}

TEST(AddressSetup, AScanListensForItsWait) {
    SegmentStandIn segment;
    // Starts out filled to show that a successful scan clears the text rather than leaving an old
    // problem standing.
    std::string problem = "left over";
    const auto found = qmgw::ScanModules(segment, problem);
    EXPECT_TRUE(problem.empty());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ip, "10.77.0.11");
    // The single entry proves two things: the wait passed on is two seconds, and the scan makes no
    // other recorded call, such as a module read.
    EXPECT_EQ(segment.calls, std::vector<std::string>{"scan 2.000000"});
}

}  // namespace
