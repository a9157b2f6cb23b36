/*
 * Reads the whole table into memory, then searches its text line by line for one address, so that
 * the search can also be used on text alone. An unreadable table gives an unset result, an address
 * without a usable entry an empty string.
 */
#include "core/neighbour_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace qmgw {

std::string NeighbourTableMacIn(const std::string& table, const std::string& ip) {
    // "IP address  HW type  Flags  HW address  Mask  Device", one entry a line.
    constexpr int kComplete = 0x2;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, mac;
        if (!(fields >> address >> type >> flags >> mac) || address != ip) continue;
        // The flags are hexadecimal text: 0x2 and 0x6 pass, 0x0 does not. Seventeen characters are
        // six pairs of digits with five separators.
        if ((std::strtol(flags.c_str(), nullptr, 16) & kComplete) == 0 || mac.size() != 17)
            return "";
        for (char& c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
        return mac;
    }
    return "";
}

std::optional<std::string> NeighbourTableMac(const std::string& tablePath, const std::string& ip) {
    const int fd = open(tablePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    // A read that failed midway discards the part already gathered, since the entry might be
    // missing from it.
    if (got < 0) return std::nullopt;
    return NeighbourTableMacIn(text, ip);
}

}  // namespace qmgw
