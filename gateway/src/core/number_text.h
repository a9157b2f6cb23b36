// Decimal numbers as the configuration (scale points) and the commands (a
// value in units) take them: one rule for both.
#pragma once

#include <optional>
#include <string>

namespace qmgw {

// The whole of `text` as a number: sign, digits, point and exponent only (no
// hex, inf or nan, no blanks), within a double's range.
std::optional<double> DecimalNumber(const std::string& text);

}  // namespace qmgw
