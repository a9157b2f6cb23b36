// qmnio's command-line parser on arbitrary words (the input split at NUL
// bytes): it never throws, ends every refusal with exit code 2 and a message,
// and a request it accepts holds only values inside their documented ranges.
#include "command_line.h"
#include "fuzz_support.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string word;
    // Each NUL ends a word, even an empty one: the bytes "a", NUL, NUL, "b" give "a", "" and "b".
    // Once 16 words are stored, the remaining input is ignored.
    for (std::size_t i = 0; i < size && args.size() < 16; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    // An unterminated last word still counts, but a trailing NUL adds no empty word. After the
    // 16th word this is empty, so the limit holds.
    if (!word.empty()) args.push_back(word);

    const qmnio::ParseOutcome outcome = qmnio::parseCommandLine(args);
    // Without a run the request is not examined; exit code 0 may come without an error text, 2 may
    // not.
    if (!outcome.run) {
        QMFUZZ_CHECK(outcome.exitCode == 0 || outcome.exitCode == 2, "exit code %d",
                     outcome.exitCode);
        QMFUZZ_CHECK(outcome.exitCode == 0 || !outcome.error.empty(),
                     "a refusal without a message");
        return 0;
    }
    const qmnio::Request& r = outcome.request;
    QMFUZZ_CHECK(std::isfinite(r.waitSeconds) && r.waitSeconds >= 0.1 && r.waitSeconds <= 60,
                 "wait %g", r.waitSeconds);
    QMFUZZ_CHECK(
        std::isfinite(r.intervalSeconds) && r.intervalSeconds >= 0.1 && r.intervalSeconds <= 86400,
        "interval %g", r.intervalSeconds);
    QMFUZZ_CHECK(r.count >= 0 && r.count <= 1000000, "count %d", r.count);
    QMFUZZ_CHECK(r.number >= 0 && r.number <= 32, "number %d", r.number);
    QMFUZZ_CHECK(r.channel >= 0 && r.channel <= 8, "channel %d", r.channel);
    // The range joins signed 12-bit values, -2048 to 2047, with unsigned ones, 0 to 4095.
    for (int value : r.values) QMFUZZ_CHECK(value >= -2048 && value <= 4095, "value %d", value);
    QMFUZZ_CHECK(r.state == 0 || r.state == 1, "state %d", r.state);
    // 17 characters fit six two-digit pairs and five separators; only the length is checked here.
    if (r.command == qmnio::Command::Assign) {
        QMFUZZ_CHECK(r.mac.size() == 17 && r.newIp != "0.0.0.0" && r.newIp != "255.255.255.255",
                     "assign %s %s", r.mac.c_str(), r.newIp.c_str());
    }
    return 0;
}
