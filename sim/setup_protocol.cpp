/*
 * Checks a setup conversation byte by byte and records its outcome in a shared SetupReport. Feed
 * passes each byte to Take, a state machine over step_ that collects multi-byte commands and
 * record lines in partial_. EndRecordLine checks a finished line and stores the address and number
 * from the first one. A valid "RS" only marks the session done; the address is applied later, in
 * Closed. The first error moves the session to kFailed, from which no step leads out.
 */
#include "setup_protocol.h"

#include "config_records.h"
#include "text_codec.h"

namespace devsim {
namespace {

// The longest record line is 76 bytes; a line that runs on is not a record.
constexpr std::size_t kMaxRecordLine = 80;

}  // namespace

// The report is held by reference, so it has to outlive the session.
SetupSession::SetupSession(SetupReport& report, ApplyAddress apply)
    : report_(report), apply_(std::move(apply)) {}

// Begin runs before anything is received, since the count of records in the report serves as the
// index of the next one.
std::vector<SessionOutput> SetupSession::Open() {
    report_.Begin();
    return {{"opening", "", std::string(kSetupOpening), false, ""}};
}

// Works per byte because commands and records may be split or joined in any way between calls:
// "MS0" in one call gives the same outputs as three calls.
std::vector<SessionOutput> SetupSession::Feed(std::string_view bytes) {
    std::vector<SessionOutput> outputs;
    for (char c : bytes) Take(c, outputs);
    return outputs;
}

// Does not ask for the connection to be closed: the flag in the output is false, and the peer's
// further bytes are accepted without being checked.
void SetupSession::Fail(const std::string& why, std::string_view request,
                        std::vector<SessionOutput>& outputs) {
    report_.errors.push_back(why);
    report_.state = "failed";
    step_ = Step::kFailed;
    outputs.push_back({"error", std::string(request), "", false, why});
}

void SetupSession::Take(char c, std::vector<SessionOutput>& outputs) {
    switch (step_) {
        case Step::kExpectM:
            if (c != 'M')
                return Fail("expected \"M\", got \"" + EscapeBytes({&c, 1}) + "\"", {&c, 1},
                            outputs);
            step_ = Step::kExpectS0;
            outputs.push_back({"M", "M", std::string(kSetupMAnswer), false, ""});
            return;
        case Step::kExpectS0:
            // Compared after each byte, so a wrong one fails at once: "X" is refused without
            // waiting for a second byte.
            partial_ += c;
            if (partial_ == "S") return;
            if (partial_ != "S0")
                return Fail("expected \"S0\", got \"" + EscapeBytes(partial_) + "\"", partial_,
                            outputs);
            partial_.clear();
            step_ = Step::kExpectS0Cr;
            outputs.push_back({"S0", "S0", "", false, ""});
            return;
        case Step::kExpectS0Cr:
            if (c != '\r') return Fail("expected CR after \"S0\"", {&c, 1}, outputs);
            step_ = Step::kRecords;
            return;
        case Step::kRecords:
            if (c == ':') {
                partial_ = ":";
                step_ = Step::kRecordLine;
            } else if (c == 'R') {
                partial_ = "R";
                step_ = Step::kExpectRS;
            } else {
                Fail("expected a record line or \"RS\", got \"" + EscapeBytes({&c, 1}) + "\"",
                     {&c, 1}, outputs);
            }
            return;
        case Step::kRecordLine:
            partial_ += c;
            // Tested before the length, so a closing backslash ends the line even as byte 81. Any
            // other byte there is the one that goes over the limit of 80, the leading colon
            // included.
            if (c == '\\') return EndRecordLine(outputs);
            if (partial_.size() > kMaxRecordLine)
                Fail("record line without a closing '\\'", partial_, outputs);
            return;
        case Step::kExpectRS:
            partial_ += c;
            if (partial_ == "RS") return;
            if (partial_ != "RS\r")
                return Fail("expected \"RS\" and CR, got \"" + EscapeBytes(partial_) + "\"",
                            partial_, outputs);
            partial_.clear();
            rs_received_ = true;
            // A bad record has already failed the session, so only a wrong number of good ones is
            // left to catch here. The count also guarantees the address used below, because record
            // 1 sets it.
            if (report_.records.size() != kConfigRecordCount) {
                return Fail(
                    "\"RS\" after " + std::to_string(report_.records.size()) + " of 5 records",
                    "RS\r", outputs);
            }
            step_ = Step::kDone;
            report_.state = "done";
            // The module restarts with its new settings: it hangs up, and the
            // address takes effect when the connection is gone.
            outputs.push_back({"RS", "RS\r", "", true,
                               "session complete, address " + FormatIpv4(*report_.address)});
            return;
        // Leaving kDone also cancels the address change, because Closed applies it only in that
        // state.
        case Step::kDone:
            report_.errors.push_back("bytes after \"RS\"");
            outputs.push_back({"error", {&c, 1}, "", false, "bytes after \"RS\""});
            step_ = Step::kFailed;
            report_.state = "failed";
            return;
        case Step::kFailed: return;  // the journal keeps the bytes; nothing more to check
    }
}

void SetupSession::EndRecordLine(std::vector<SessionOutput>& outputs) {
    // Taken before the line is added, so it is the zero-based position of this record: 0 for the
    // first, shown as "record 1" in the note.
    const std::size_t index = report_.records.size();
    report_.records.push_back(partial_);
    RecordCheck check = CheckRecordLine(partial_, index);
    std::string line = std::move(partial_);
    partial_.clear();
    // Set before the errors are looked at, because Fail must be able to overwrite it with kFailed.
    step_ = Step::kRecords;
    if (!check.errors.empty()) {
        // Stores all errors but the last, which Fail adds itself. With three errors the loop
        // stores the first two, so each appears once and in order.
        for (std::size_t i = 0; i + 1 < check.errors.size(); ++i)
            report_.errors.push_back(check.errors[i]);
        return Fail(check.errors.back(), line, outputs);
    }
    std::string note = "record " + std::to_string(index + 1) + " ok";
    if (index == 0) {
        auto values = ValuesOfFirstRecord(check.bytes);
        report_.address = values->address;
        report_.number = values->number;
        note += ", address " + FormatIpv4(values->address) + ", number " +
                std::to_string(values->number);
    }
    outputs.push_back({"record", line, "", false, note});
}

// The address waits for the end of the connection, as changing it earlier could cut off the
// session that carries it. applied keeps a second call from repeating a change that succeeded, and
// a session that stopped halfway is marked as failed here.
void SetupSession::Closed() {
    if (step_ == Step::kDone && !report_.applied && report_.address) {
        report_.applied = apply_(*report_.address);
    } else if (step_ != Step::kDone && step_ != Step::kFailed) {
        report_.state = "failed";
        report_.errors.push_back(rs_received_ ? "closed after \"RS\""
                                              : "connection closed before \"RS\"");
    }
}

}  // namespace devsim
