/*
 * Builds the CLI11 validators for the command line's numbers, words and addresses, along with the
 * phrases they report. Each validator returns an empty string to accept an argument and an error
 * text to refuse it. The argument arrives by reference, so the decimal and hardware address
 * validators also rewrite it into a normal form for whatever reads it next. Stricter validators
 * are layered on simpler ones: ranges on checkDecimal, and host lists and new addresses on
 * hostAddress.
 */
#include "argument_checks.h"

#include "hostnet/address_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qmnio {
namespace {

std::string quotedWord(const std::string& text) { return "'" + text + "'"; }

// Drops leading zeros in place; refuses anything but an optional '-' and digits.
bool normaliseDecimal(std::string& text) {
    // Index of the first digit, past an optional minus sign. If that is already the end, the text
    // was empty or a bare "-" and is refused.
    const std::size_t digitsStart = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (digitsStart == text.size()) return false;
    for (std::size_t i = digitsStart; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const std::size_t firstNonZero = text.find_first_not_of('0', digitsStart);
    if (firstNonZero == std::string::npos) {
        // The text was all zeros; the sign goes too, so "-000" becomes "0".
        text = "0";
    } else if (firstNonZero > digitsStart) {
        // Keeps the sign and cuts the zeros after it: "-007" becomes "-7".
        text = text.substr(0, digitsStart) + text.substr(firstNonZero);
    }
    return true;
}

// The value of a normalised decimal text, or an error phrase.
std::string checkDecimal(std::string& text, long& value) {
    // normaliseDecimal edits text in place, so the copy lets the messages quote what was typed.
    const std::string original = text;
    if (!normaliseDecimal(text)) return quotedWord(original) + " is not a decimal number";
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, the comparisons with the int limits catch 2147483648; where
    // both are 32 bits, ERANGE does. Callers can thus treat an accepted value as an int.
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return quotedWord(original) + " is too large";
    }
    return {};
}

// Commas go between the words except before the last, which gets "or": three words read "a, b or
// c", two read "a or b", and one stands alone.
std::string joinedWithOr(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += (i + 1 == words.size()) ? " or " : ", ";
        out += words[i];
    }
    return out;
}

// std::to_string writes six decimals, so 0.5 arrives as "0.500000" and leaves as "0.5". For 10 the
// erase stops at the point, leaving "10.", and the next step drops the point; the zero before it
// survives.
std::string shortNumber(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

CLI::Validator decimalNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            long value = 0;
            // The value itself is dropped here; what counts is the int check and the normalised
            // text.
            return checkDecimal(text, value);
        },
        "", "DECIMAL");
}

CLI::Validator decimalInRange(int min, int max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // Copied before checkDecimal strips zeros, so that a refused "007" is reported as
            // "007" and not as "7". Both bounds are themselves allowed.
            const std::string original = text;
            long value = 0;
            const std::string problem = checkDecimal(text, value);
            if (!problem.empty()) return problem;
            if (value < min || value > max) return outsideRange(min, max, original);
            return {};
        },
        "", "DECIMAL");
}

CLI::Validator decimalInRange(const qm::ArgumentRange& range) {
    return decimalInRange(range.low, range.high);
}

std::string rangeText(const qm::ArgumentRange& range) {
    // A range of Width() 2 names both of its values, as in "0 or 1"; other widths use a dash, as
    // in "0-7".
    const char* joint = range.Width() == 2 ? " or " : "-";
    return std::to_string(range.low) + joint + std::to_string(range.high);
}

std::string outsideRange(int min, int max, const std::string& given) {
    // Adjacent bounds are the only two choices, so 0 and 1 give "must be 0 or 1", while 1 and 8
    // give "must be 1 to 8".
    const char* joint = max == min + 1 ? " or " : " to ";
    return "must be " + std::to_string(min) + joint + std::to_string(max) + ", not " + given;
}

CLI::Validator secondsInRange(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            // Admitting just digits and points keeps out signs, exponents, hex, "inf" and "nan",
            // which strtod would accept.
            std::size_t digits = 0, points = 0;
            for (char c : text) {
                if (c >= '0' && c <= '9') {
                    ++digits;
                } else if (c == '.') {
                    ++points;
                } else {
                    // Zero digits is the refusal mark: it discards the count so far, so "12s"
                    // fails the test below just as empty text does. ".5" and "2." pass it.
                    digits = 0;
                    break;
                }
            }
            if (digits == 0 || points > 1) {
                return quotedWord(text) + " is not a number of seconds such as 0.5 or 2";
            }
            const double seconds = std::strtod(text.c_str(), nullptr);
            // Both bounds are included. A number too big for a double becomes infinity in strtod
            // and fails against a finite max.
            if (!(seconds >= min && seconds <= max)) {
                return "must be " + shortNumber(min) + " to " + shortNumber(max) +
                       " seconds, not " + text;
            }
            return {};
        },
        "", "SECONDS");
}

CLI::Validator intervalSeconds() {
    return secondsInRange(kMinIntervalSeconds, kMaxIntervalSeconds);
}

CLI::Validator oneOf(const std::vector<std::string>& words) {
    // The list is captured by value, so the validator stays valid after the caller's vector is
    // gone. Matching is exact, including case.
    return CLI::Validator(
        [words](std::string& text) -> std::string {
            for (const std::string& word : words) {
                if (text == word) return {};
            }
            return quotedWord(text) + " is not " + joinedWithOr(words);
        },
        "", "WORD");
}

CLI::Validator hostAddress() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (hostnet::isDottedIpv4(text)) return {};
            // Both outcomes from here on are refusals; recognising a hardware address only selects
            // a more helpful message.
            if (hostnet::normalisedMac(text)) {
                return quotedWord(text) +
                       " is a hardware address; give the device's IPv4 address, "
                       "such as 10.77.0.11 ('qmnio find MAC' shows it)";
            }
            return quotedWord(text) + " is not a dotted IPv4 address such as 10.77.0.11";
        },
        "", "HOST");
}

// Empty parts are kept, so "a,,b" gives three entries and empty text gives one. The result
// therefore has at least one entry, and hostAddressList refuses the empty ones through
// hostAddress.
std::vector<std::string> splitHostList(const std::string& text) {
    std::vector<std::string> hosts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        hosts.push_back(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return hosts;
        start = comma + 1;
    }
}

CLI::Validator hostAddressList(std::size_t most) {
    return CLI::Validator(
        [most](std::string& text) -> std::string {
            const std::vector<std::string> hosts = splitHostList(text);
            if (hosts.size() > most) {
                return "at most " + std::to_string(most) + " addresses, not " +
                       std::to_string(hosts.size());
            }
            for (std::size_t i = 0; i < hosts.size(); ++i) {
                // A validator may change the string it is handed, so it gets a copy and the list
                // stays as typed.
                std::string one = hosts[i];
                const std::string problem = hostAddress()(one);
                if (!problem.empty()) return problem;
                for (std::size_t j = 0; j < i; ++j) {
                    // Comparing texts is enough to find duplicates: without leading zeros, an
                    // accepted address has just one spelling.
                    if (hosts[j] == hosts[i]) return quotedWord(hosts[i]) + " is given twice";
                }
            }
            return {};
        },
        "", "HOST[,HOST...]");
}

CLI::Validator newHostAddress() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The form is checked first, which leaves a single spelling for each of the two
            // addresses refused below.
            std::string problem = hostAddress()(text);
            if (!problem.empty()) return problem;
            if (text == "0.0.0.0" || text == "255.255.255.255") {
                return quotedWord(text) +
                       " is no host's address; give the module's new address, "
                       "such as 10.77.0.50";
            }
            return {};
        },
        "", "IP");
}

CLI::Validator hardwareAddress() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (std::optional<std::string> mac = hostnet::normalisedMac(text)) {
                // Replaces the argument with the upper-case form, so 4a becomes 4A; dashes or
                // colons stay as typed.
                text = *mac;
                return {};
            }
            if (hostnet::isDottedIpv4(text)) {
                return quotedWord(text) +
                       " is an IP address; give the hardware address first, "
                       "six hex pairs such as 00-20-4A-84-FE-4C";
            }
            return quotedWord(text) +
                   " is not a hardware address: six hex pairs joined by dashes or colons, "
                   "e.g. 00-20-4A-84-FE-4C";
        },
        "", "MAC");
}

}  // namespace qmnio
