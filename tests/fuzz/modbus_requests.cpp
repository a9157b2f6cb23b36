// The Modbus face's request handling on any bytes a client may send, cut
// into any pieces: the answers do not depend on the pieces; every answer is
// a well-formed frame that echoes the request's transaction and unit, with
// the request's function or its exception form and a known exception code;
// a write becomes commands for configured modules only, and only when the
// face takes writes; a broken header ends the connection. Buffers are
// checked by the address sanitizer.
#include <algorithm>
#include <array>
#include <vector>

#include "fuzz_support.h"
#include "modbus/register_space.h"
#include "modbus/request_handler.h"
#include "modbus/session.h"

namespace {

using qmgw::ModuleState;
using qmgw::ReadingKind;
using qmgw::modbus::Outcome;

// Stands in for the gateway's polled state: both configured modules share one state with the same
// status and readings. Nothing changes after construction, so the two Serve runs compared below
// read identical data.
class States : public qmgw::modbus::StateSource {
  public:
    explicit States(qmgw::ModuleStatus status) {
        state_.status = status;
        state_.lastResult = -1009;
        state_.counts.polls = 123456789;
        state_.counts.lastSuccessMs = 1;
        // Every reading kind gets the same eight values, including 0 and 4095, the ends of the
        // plain scaling, and codes above 2047, the upper end of the bipolar one. With status
        // Unknown the values are still filled in but marked invalid.
        for (auto& reading : state_.readings) {
            reading.valid = status != qmgw::ModuleStatus::Unknown;
            reading.count = 8;
            reading.values = {0, 4095, 2048, 3072, 1, 255, 7, 100};
        }
    }
    // Any other name returns false and leaves the caller's state untouched.
    bool Latest(const std::string& module, ModuleState& state) const override {
        if (module != "a" && module != "b") return false;
        state = state_;
        return true;
    }
    std::array<std::uint64_t, qmgw::modbus::kFaceCounts> FaceCounts() const override {
        return {1, 2, 3, 4};
    }

  private:
    ModuleState state_;
};

// Module a polls every reading kind, with a plain and a bipolar channel configured; module b polls
// only pins and is given by hardware address instead of IP. The names must match those in
// States::Latest, in the unit map and in the check on write commands.
std::vector<qmgw::ModuleConfig> Modules() {
    qmgw::ChannelConfig scaled, bipolar;
    scaled.scaling = qmgw::Scaling{0, 4095, 4, 20};
    bipolar.signedCodes = true;
    bipolar.scaling = qmgw::Scaling{-2048, 2047, -10, 10};
    qmgw::ModuleConfig a{"a", "10.77.0.11", "", {}};
    for (ReadingKind kind : qmgw::kAllReadingKinds)
        a.polls.push_back(qmgw::PollConfig{kind, 1000, {}, {scaled, bipolar}});
    qmgw::ModuleConfig b{"b", "", "02-11-22-33-44-01", {}};
    b.polls.push_back(qmgw::PollConfig{ReadingKind::Pins, 1000, {}, {}});
    return {a, b};
}

// The result of one run, compared field by field between two ways of cutting the same stream.
struct Served {
    std::vector<std::vector<std::uint8_t>> answers;
    bool broken = false;
};

// Serves the stream in pieces of the given sizes (the last repeating); a
// write is answered at once as carried out.
Served Serve(const qmgw::modbus::RegisterSpace& space, const States& states,
             const std::string& stream, const std::vector<std::size_t>& sizes) {
    Served served;
    qmgw::modbus::Session session;
    std::size_t pos = 0, next = 0;
    // A fixed clock keeps the time from making two runs differ.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    while (pos < stream.size() && !served.broken) {
        // With sizes 3 and 5, a stream of 12 bytes arrives as 3, 5 and 4: the third step repeats
        // the 5, and the next line trims it to what is left. No sizes means one piece.
        std::size_t take = sizes.empty() ? stream.size() : sizes[std::min(next, sizes.size() - 1)];
        ++next;
        // At least one byte is taken each time, otherwise the loop would not advance.
        take = std::max<std::size_t>(1, std::min(take, stream.size() - pos));
        session.Received(reinterpret_cast<const std::uint8_t*>(stream.data()) + pos, take);
        pos += take;
        // One piece may complete several frames or none, so frames are taken until the session has
        // no complete one. A broken frame also ends the outer loop, and the rest of the stream is
        // not fed.
        for (;;) {
            const qmgw::modbus::FrameCut cut = session.PeekFrame();
            if (cut.status == qmgw::modbus::FrameStatus::Broken) served.broken = true;
            if (cut.status != qmgw::modbus::FrameStatus::Complete) break;
            // The copy holds exactly the frame, so a read past its end leaves the buffer instead
            // of running into the next request. It also keeps the request's bytes for the checks
            // after TakeFrame.
            const std::vector<std::uint8_t> frame(session.InputData(),
                                                  session.InputData() + cut.size);
            const Outcome outcome =
                qmgw::modbus::HandleRequest(space, states, frame.data(), frame.size(), now);
            session.TakeFrame(cut.size);
            std::vector<std::uint8_t> answer = outcome.answer;
            if (outcome.kind == Outcome::Kind::Write) {
                QMFUZZ_CHECK(space.Config().writable, "a write with writable false");
                QMFUZZ_CHECK(!outcome.write.commands.empty(), "a write without commands");
                for (const qmgw::CommandRequest& command : outcome.write.commands) {
                    QMFUZZ_CHECK(command.module == "a" || command.module == "b", "module %s",
                                 command.module.c_str());
                    QMFUZZ_CHECK(command.payload.size() <= 32, "payload %s",
                                 command.payload.c_str());
                }
                // One answer is supplied per command. The exception flag starts out true, so the
                // check passes only if FinishWrite clears it.
                std::vector<qmgw::CommandAnswer> done(outcome.write.commands.size(),
                                                      qmgw::CommandAnswer{"", 0, 0, ""});
                bool exception = true;
                std::string result;
                answer = qmgw::modbus::FinishWrite(outcome.write, done, exception, result);
                QMFUZZ_CHECK(!exception, "a confirmed write answered as an exception");
            }
            // Seven header bytes, a function code and at least one more byte make 9; the
            // protocol's limit of 253 bytes after the header makes 260.
            QMFUZZ_CHECK(answer.size() >= 9 && answer.size() <= 260, "answer of %zu bytes",
                         answer.size());
            QMFUZZ_CHECK(answer[0] == frame[0] && answer[1] == frame[1], "transaction id");
            QMFUZZ_CHECK(answer[2] == 0 && answer[3] == 0, "protocol id");
            // The length field counts what follows its own six-byte prefix: an exception answer of
            // 9 bytes carries 3.
            QMFUZZ_CHECK(static_cast<std::size_t>(answer[4] << 8 | answer[5]) == answer.size() - 6,
                         "length field");
            QMFUZZ_CHECK(answer[6] == frame[6], "unit");
            // An exception sets the top bit of the function, so 0x03 comes back as 0x83.
            QMFUZZ_CHECK(answer[7] == frame[7] || answer[7] == (frame[7] | 0x80), "function");
            if (answer[7] & 0x80) {
                const std::uint8_t code = answer[8];
                QMFUZZ_CHECK(answer.size() == 9 && (code == 1 || code == 2 || code == 3 ||
                                                    code == 4 || code == 0x0A || code == 0x0B),
                             "exception %02X", code);
            } else if (answer[7] <= 0x04) {
                // For the read functions, byte 8 counts the data after it: two registers give 4 in
                // an answer of 13 bytes.
                QMFUZZ_CHECK(answer[8] == answer.size() - 9, "byte count");
            }
            served.answers.push_back(answer);
        }
    }
    return served;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<qmgw::ModuleConfig> modules = Modules();
    qmfuzz::Input input(data, size);
    // The order of these reads fixes what each input byte means; changing it gives saved inputs
    // another meaning. A mode of 0x0D, for example, allows writes, keeps the Abcd word order,
    // answers with the last value when offline and selects status 1.
    const std::uint8_t mode = input.Byte();
    qmgw::ModbusConfig config;
    config.writable = (mode & 1) != 0;
    config.wordOrder =
        (mode & 2) ? qmgw::ModbusConfig::WordOrder::Cdab : qmgw::ModbusConfig::WordOrder::Abcd;
    config.offline = (mode & 4) ? qmgw::ModbusConfig::Offline::LastValue
                                : qmgw::ModbusConfig::Offline::Exception;
    // 1 and 247 are the lowest and highest unit addresses Modbus gives to single devices.
    config.units = {{"a", 1}, {"b", 247}};
    const qmgw::ModuleStatus status = static_cast<qmgw::ModuleStatus>((mode >> 3) % 3);
    const States states(status);
    const qmgw::modbus::RegisterSpace space(modules, config);
    std::vector<std::size_t> sizes;
    // Up to seven sizes of 1 to 256 bytes each.
    for (int i = 0, n = input.Byte() % 8; i < n; ++i) sizes.push_back(1 + input.Byte());
    const std::string stream = input.Rest();

    // Each run has its own session, so only the cutting differs between them.
    const Served inPieces = Serve(space, states, stream, sizes);
    const Served atOnce = Serve(space, states, stream, {});
    QMFUZZ_CHECK(inPieces.answers == atOnce.answers, "the answers depend on the pieces");
    QMFUZZ_CHECK(inPieces.broken == atOnce.broken, "the close depends on the pieces");
    return 0;
}
