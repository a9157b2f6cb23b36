// One row per fault mode of the simulator and channel (command and pin on
// loopback): the result code of a call against the faulty device, then the
// same call against the healthy device, which must work at once, and nothing
// left behind by either.
#include <cstring>

#include "evidence_fixture.h"

namespace qmevidence {
namespace {

// What a read gives when it broke the rule for its output cell on failure.
constexpr int kCellRuleBroken = 9999;

// The calls under test, each reduced to "host in, int out". The device state
// set by the test makes every healthy answer distinct from 0.
int DigitalInput(const char* host) { return Qm_IO_Get_Di(host); }
int FirmwareLength(const char* host) {
    char text[32] = {};
    const int rc = Qm_Get_Firm_Version(host, text, sizeof(text));
    return rc == RC_OK ? static_cast<int>(std::strlen(text)) : rc;
}
int OutputCode2(const char* host) {
    short value = -1;
    const int rc = Qm_7204_DA_Get(host, 2, &value);
    if (rc != RC_OK && value != 0) return kCellRuleBroken;  // a failed read leaves 0
    return rc == RC_OK ? value : rc;
}
int AnalogInput3(const char* host) {
    short value = -1;
    const int rc = Qm_7608_AD_Get(host, 3, &value);
    if (rc != RC_OK && value != -1) return kCellRuleBroken;  // a failed read leaves it alone
    return rc == RC_OK ? value : rc;
}
int BothPinInputs(const char* host) { return Qm_7x30_Get_Di(host, 0); }
int PinOutputOn(const char* host) { return Qm_7x30_Set_Do(host, 1); }

struct FaultRow {
    const char* name;
    const char* channel;  // simulator channel the fault is set on
    const char* fault;    // "fault CHANNEL ..." arguments; "" for none
    int (*call)(const char* host);
    int result;   // against the faulty device
    int healthy;  // the same call afterwards, fault cleared
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

constexpr int kDi = 1;  // "set di 1"
constexpr int kFwLength = 20;
constexpr int kDa2 = 0x123;  // "set da 2 0123"
constexpr int kAi3 = 3;      // default sum 30 over 10 samples
constexpr int kPins = 3;     // "set pins 3"

const FaultRow kRows[] = {
    // Command channel: a 7-byte reply "A00 01\r" to "i\r".
    {"command_none", "command", "", DigitalInput, kDi, kDi},
    {"command_silent", "command", "silent", DigitalInput, RC_RECEIVE_TIMEOUT, kDi},
    {"command_reject", "command", "reject", DigitalInput, RC_DEVICE_REJECTED, kDi},
    {"command_close", "command", "close", DigitalInput, RC_RECEIVE_UNEXPECTED, kDi},
    {"command_reset", "command", "reset", DigitalInput, RC_RECEIVE_FAILED, kDi},
    {"command_long", "command", "long", DigitalInput, RC_RECEIVE_UNEXPECTED, kDi},
    {"command_short_no_cr", "command", "short 1", DigitalInput, RC_RECEIVE_TIMEOUT, kDi},
    {"command_slow_within_timeout", "command", "slow 20", DigitalInput, kDi, kDi},
    {"command_slow_beyond_timeout", "command", "slow 400", DigitalInput, RC_RECEIVE_TIMEOUT, kDi},
    {"command_delay_within_timeout", "command", "delay 100", DigitalInput, kDi, kDi},
    {"command_delay_beyond_timeout", "command", "delay 1000", DigitalInput, RC_RECEIVE_TIMEOUT,
     kDi},
    {"command_badheader_ignored", "command", "badheader", DigitalInput, kDi, kDi},
    {"command_raw_rejection", "command", "raw 4E0D", DigitalInput, RC_DEVICE_REJECTED, kDi},
    {"firmware_long", "command", "long", FirmwareLength, RC_RECEIVE_UNEXPECTED, kFwLength},
    {"firmware_slow", "command", "slow 5", FirmwareLength, kFwLength, kFwLength},
    // "A00 SHORT\r": a CR before the expected 25 bytes ends the reply; the
    // text runs up to and including the CR.
    {"firmware_raw_short_reply", "command", "raw 4130302053484F52540D", FirmwareLength, 6,
     kFwLength},
    {"output_read_silent", "command", "silent", OutputCode2, RC_RECEIVE_TIMEOUT, kDa2},
    {"output_read_reject", "command", "reject", OutputCode2, RC_DEVICE_REJECTED, kDa2},
    {"analog_settings_silent", "command", "silent only=r", AnalogInput3, RC_RECEIVE_TIMEOUT, kAi3},
    {"analog_conversion_silent", "command", "silent only=c", AnalogInput3, RC_RECEIVE_TIMEOUT,
     kAi3},
    {"analog_conversion_reset", "command", "reset only=c", AnalogInput3, RC_RECEIVE_FAILED, kAi3},
    {"analog_conversion_reject", "command", "reject only=c", AnalogInput3, RC_DEVICE_REJECTED,
     kAi3},
    // Pin channel: a 5-byte reply 13 03 00 00 00 to the read request.
    {"pin_none", "pin", "", BothPinInputs, kPins, kPins},
    {"pin_silent", "pin", "silent", BothPinInputs, RC_RECEIVE_TIMEOUT, kPins},
    {"pin_close", "pin", "close", BothPinInputs, RC_RECEIVE_UNEXPECTED, kPins},
    {"pin_reset", "pin", "reset", BothPinInputs, RC_RECEIVE_FAILED, kPins},
    {"pin_long", "pin", "long", BothPinInputs, RC_RECEIVE_UNEXPECTED, kPins},
    {"pin_short", "pin", "short 1", BothPinInputs, RC_RECEIVE_TIMEOUT, kPins},
    {"pin_slow_within_timeout", "pin", "slow 20", BothPinInputs, kPins, kPins},
    {"pin_delay_beyond_timeout", "pin", "delay 1000", BothPinInputs, RC_RECEIVE_TIMEOUT, kPins},
    {"pin_badheader_read", "pin", "badheader", BothPinInputs, RC_DEVICE_BAD_REPLY, kPins},
    {"pin_badheader_write_not_examined", "pin", "badheader", PinOutputOn, RC_OK, RC_OK},
    {"pin_raw_cr_in_state_byte", "pin", "raw 130D", BothPinInputs, 1, kPins},
    {"pin_write_silent", "pin", "silent", PinOutputOn, RC_RECEIVE_TIMEOUT, RC_OK},
};

class FaultTable : public SimulatorTest, public ::testing::WithParamInterface<FaultRow> {
  protected:
    FaultTable() : SimulatorTest("127.7.0.1") {}
};

TEST_P(FaultTable, ResultCodeThenTheNextCallWorksAndNothingIsLeft) {
    const FaultRow& row = GetParam();
    sim().control().Set("di", "1");
    sim().control().Set("pins", "3");
    sim().control().Call("set da 2 0123");
    if (row.fault[0] != '\0') sim().control().Fault(row.channel, row.fault);

    EXPECT_EQ(row.call(host()), row.result) << "against the faulty device";
    ExpectNothingLeftBehind("faulty device");

    sim().control().ClearFaults();
    EXPECT_EQ(row.call(host()), row.healthy) << "next call, device healthy again";
    ExpectNothingLeftBehind("healthy device");
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmevidence
