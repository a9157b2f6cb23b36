// The simulator's protocol sessions (command, pin, setup) on any bytes. The
// servers hand a session whatever one read brought, so the outcome must not
// depend on how the bytes are cut: the same bytes fed one at a time, in
// chunks of a fuzzed size, and all at once must give the same answers, the
// same device state and the same setup report. Besides, each protocol keeps
// its own rules: command replies are a header reply or the rejection, pin
// replies answer their request's code or end the connection, and a setup
// session hangs up at most once, after RS, and applies an address only when
// it is complete.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_protocol.h"
#include "control_commands.h"
#include "fuzz_support.h"
#include "module.h"
#include "pin_protocol.h"
#include "setup_protocol.h"

namespace {

enum class Kind { kCommand, kPin, kSetup };

struct Outcome {
    std::vector<devsim::SessionOutput> outputs;
    std::vector<std::string> state;  // "get state", "get setup", "get records"
    int applied = 0;
    std::uint32_t applied_address = 0;
};

std::FILE* NullLog() {
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

std::vector<std::string> Lines(const char* command, devsim::Module& module) {
    return devsim::ExecuteControl(command, module).lines;
}

Outcome Run(Kind kind, const std::string& bytes, std::size_t chunk) {
    devsim::ExchangeLog log(NullLog(), true);
    devsim::Module module(log);
    Outcome outcome;
    std::unique_ptr<devsim::ChannelSession> session;
    switch (kind) {
        case Kind::kCommand:
            session = std::make_unique<devsim::CommandSession>(module.state);
            break;
        case Kind::kPin: session = std::make_unique<devsim::PinSession>(module.state); break;
        case Kind::kSetup:
            session = std::make_unique<devsim::SetupSession>(module.journal.setup(),
                                                             [&](std::uint32_t address) {
                                                                 ++outcome.applied;
                                                                 outcome.applied_address = address;
                                                                 return true;
                                                             });
            break;
    }
    for (auto& output : session->Open()) outcome.outputs.push_back(output);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        for (auto& output : session->Feed(std::string_view(bytes).substr(at, chunk))) {
            outcome.outputs.push_back(output);
        }
    }
    session->Closed();
    for (const char* command : {"get state", "get setup", "get records"}) {
        for (auto& line : Lines(command, module)) outcome.state.push_back(line);
    }
    return outcome;
}

bool Same(const devsim::SessionOutput& a, const devsim::SessionOutput& b) {
    return a.tag == b.tag && a.request == b.request && a.reply == b.reply &&
           a.end_after == b.end_after && a.note == b.note;
}

void CheckSame(const Outcome& a, const Outcome& b, std::size_t chunk) {
    QMFUZZ_CHECK(a.outputs.size() == b.outputs.size(),
                 "%zu outputs fed by the byte, %zu in chunks of %zu", a.outputs.size(),
                 b.outputs.size(), chunk);
    for (std::size_t i = 0; i < a.outputs.size(); ++i) {
        QMFUZZ_CHECK(Same(a.outputs[i], b.outputs[i]),
                     "output %zu differs with chunks of %zu (tag %s / %s)", i, chunk,
                     a.outputs[i].tag.c_str(), b.outputs[i].tag.c_str());
    }
    QMFUZZ_CHECK(a.state == b.state, "state or setup report differs with chunks of %zu", chunk);
    QMFUZZ_CHECK(a.applied == b.applied && a.applied_address == b.applied_address,
                 "address applied differently with chunks of %zu", chunk);
}

void CheckCommandRules(const Outcome& outcome) {
    for (const auto& output : outcome.outputs) {
        QMFUZZ_CHECK(output.reply == devsim::kCommandRejection ||
                         output.reply.rfind(devsim::kCommandHeader, 0) == 0,
                     "command reply neither a header reply nor the rejection (tag %s)",
                     output.tag.c_str());
        QMFUZZ_CHECK(!output.end_after, "the command channel never hangs up by itself");
    }
}

void CheckPinRules(const Outcome& outcome) {
    for (std::size_t i = 0; i < outcome.outputs.size(); ++i) {
        const auto& output = outcome.outputs[i];
        QMFUZZ_CHECK(output.request.size() == devsim::kPinRequestLength, "pin request of %zu bytes",
                     output.request.size());
        if (output.end_after) {
            QMFUZZ_CHECK(output.reply.empty() && i + 1 == outcome.outputs.size(),
                         "an invalid pin request must be answered by nothing but the hang-up");
        } else {
            QMFUZZ_CHECK(output.reply.size() == 5 && output.reply[0] == output.request[0],
                         "pin reply of %zu bytes to request code %02X", output.reply.size(),
                         static_cast<unsigned char>(output.request[0]));
        }
    }
}

void CheckSetupRules(const Outcome& outcome) {
    QMFUZZ_CHECK(!outcome.outputs.empty() && outcome.outputs[0].tag == "opening",
                 "no opening data");
    // One hang-up at most, after RS; what still comes on the connection after
    // it can only fail the session.
    bool hung_up = false;
    for (const auto& output : outcome.outputs) {
        if (hung_up)
            QMFUZZ_CHECK(output.tag == "error" && output.reply.empty(), "%s after the hang-up",
                         output.tag.c_str());
        if (output.end_after) {
            QMFUZZ_CHECK(output.tag == "RS", "a setup session hangs up at %s", output.tag.c_str());
            hung_up = true;
        }
    }
    const bool done =
        std::find(outcome.state.begin(), outcome.state.end(), "state done") != outcome.state.end();
    QMFUZZ_CHECK(outcome.applied == (done ? 1 : 0), "address applied %d times, session %s",
                 outcome.applied, done ? "done" : "not done");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    const Kind kind = static_cast<Kind>(input.Byte() % 3);
    const std::size_t chunk = input.Byte() % 32 + 2;
    const std::string bytes = input.Rest();

    const Outcome by_byte = Run(kind, bytes, 1);
    CheckSame(by_byte, Run(kind, bytes, chunk), chunk);
    CheckSame(by_byte, Run(kind, bytes, bytes.size() + 1), bytes.size() + 1);
    switch (kind) {
        case Kind::kCommand: CheckCommandRules(by_byte); break;
        case Kind::kPin: CheckPinRules(by_byte); break;
        case Kind::kSetup: CheckSetupRules(by_byte); break;
    }
    return 0;
}
