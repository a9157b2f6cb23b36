// The host's neighbour (ARP) table: which hardware address answers for an
// IPv4 address of the segment. After an exchange with a module, the entry of
// its address names the module that really answered.
#pragma once

#include <optional>
#include <string>

namespace qmgw {

// The complete entry for `ip` in a table of /proc/net/arp's form, upper case
// with dashes ("02-11-22-33-44-01"); empty when there is none; unset when
// the table cannot be read.
std::optional<std::string> NeighbourTableMac(const std::string& tablePath, const std::string& ip);
// The same for the table's text.
std::string NeighbourTableMacIn(const std::string& table, const std::string& ip);

}  // namespace qmgw
