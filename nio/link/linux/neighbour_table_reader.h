// The reading of the neighbour table in the form /proc/net/arp shows it, apart
// from the file, so that it can be fed any bytes in any pieces (its fuzz
// target does). One line per entry: "IP address  HW type  Flags  HW address
// Mask  Device", the flags in hex (0x2 complete, 0x4 permanent). The bytes go
// through a small fixed window line by line, so a table of any length is read
// in full; a line too long for the window cannot be an entry and is skipped.
#pragma once

#include <cstddef>

#include "link/platform.h"

namespace qm::platform {

// Reads up to size bytes into buf like read(2): the count, 0 at the end,
// below 0 when the source fails (an interrupted read is retried inside).
using NeighbourBytes = long (*)(void* source, char* buf, std::size_t size);

// The complete entry for the dotted address text ip (on the interface named
// device, unless that is null) among the lines that `read` delivers, as
// ReadNeighbourEntry describes its result.
NeighbourLookup ScanNeighbourTable(NeighbourBytes read, void* source, const char* ip,
                                   const char* device, NeighbourEntry* out);

}  // namespace qm::platform
