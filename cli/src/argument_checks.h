// The checks of qmnio's argument words, as CLI11 validators. Each refusal is
// one phrase that names the word and what was expected, so that the usage
// error reads "qmnio: ai-read: CHANNEL: must be 1 to 8, not 9".
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "qm_argument_ranges.h"

namespace qmnio {

// The shortest pause between the starts of two repeated reads. Each read is
// a connection of its own; a faster pace only floods the device.
constexpr double kMinIntervalSeconds = 0.1;
constexpr double kMaxIntervalSeconds = 86400.0;

// A plain decimal integer, optionally negative, that fits an int. CLI11 would
// read "010" as eight and "0x10" as sixteen; this check drops leading zeros
// and refuses every other spelling.
CLI::Validator decimalNumber();

// A decimal integer from min to max.
CLI::Validator decimalInRange(int min, int max);

// A decimal integer that the library's range for the argument holds.
CLI::Validator decimalInRange(const qm::ArgumentRange& range);

// "1-8", or "0 or 1" for a range of two values: a range as help texts show it.
std::string rangeText(const qm::ArgumentRange& range);

// "must be 1 to 4, not 9" ("0 or 1" for a range of two values): the refusal
// of a number outside a range, as the validators word it.
std::string outsideRange(int min, int max, const std::string& given);

// The wait of a scan for replies.
constexpr double kMinScanWaitSeconds = 0.1;
constexpr double kMaxScanWaitSeconds = 60.0;

// A number of seconds from min to max: digits with an optional decimal
// point. No sign, exponent, hex, "nan" or "inf", so that every value that
// passes is a finite number that a wait can be built from.
CLI::Validator secondsInRange(double min, double max);

// Seconds between repeated reads, kMinIntervalSeconds to kMaxIntervalSeconds.
CLI::Validator intervalSeconds();

// One of the listed words, exactly.
CLI::Validator oneOf(const std::vector<std::string>& words);

// A dotted IPv4 address without leading zeros (no host names).
CLI::Validator hostAddress();

// One or more dotted IPv4 addresses joined by commas, each once, at most
// `most` of them: "10.77.0.11,10.77.0.12".
CLI::Validator hostAddressList(std::size_t most);

// The addresses of a text that hostAddressList accepted.
std::vector<std::string> splitHostList(const std::string& text);

// A new address for a module: a dotted IPv4 address that can be a host's,
// so neither 0.0.0.0 nor 255.255.255.255.
CLI::Validator newHostAddress();

// A hardware address; accepts lower-case digits and hands on the upper-case
// form, the only one the library takes.
CLI::Validator hardwareAddress();

}  // namespace qmnio
