/*
 * Leaves the conversion to strtod, but accepts it only when the characters pass a filter and the
 * whole text is used: "1.5e3" gives 1500, "1.5-" nothing.
 */
#include "core/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qmgw {

std::optional<double> DecimalNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace qmgw
