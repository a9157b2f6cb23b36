// Reads the kernel's neighbour table from /proc/net/arp.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/linux/neighbour_table_reader.h"
#include "link/platform.h"

namespace qm::platform {
namespace {

// Looks up one address by streaming the table through a line splitter. ReadNeighbourEntry opens
// the file and passes its descriptor, behind a reader callback, to ScanNeighbourTable, which cuts
// the bytes into lines and tests them one by one until the first match. The caller's entry is
// cleared at the start and stays cleared unless the result is Found.
constexpr unsigned kFlagComplete = 0x2;
constexpr unsigned kFlagPermanent = 0x4;

// True when the NUL-terminated line is a complete entry for ip (on the
// interface named device, unless that is null); its hardware address and kind
// go to out.
bool LineIsCompleteEntry(const char* line, const char* ip, const char* device,
                         NeighbourEntry* out) {
    const size_t ipLength = std::strlen(ip);
    if (std::strncmp(line, ip, ipLength) != 0 || line[ipLength] != ' ') return false;
    unsigned type = 0, flags = 0;
    unsigned hw[6];
    char mask[32];
    char lineDevice[32] = {};
    const int fields =
        std::sscanf(line + ipLength, " 0x%x 0x%x %2x:%2x:%2x:%2x:%2x:%2x %31s %31s", &type, &flags,
                    &hw[0], &hw[1], &hw[2], &hw[3], &hw[4], &hw[5], mask, lineDevice);
    // Type, flags and the six address bytes make eight fields; mask and device bring it to ten,
    // which only a lookup bound to a device needs.
    if (fields < 8) return false;
    if ((flags & kFlagComplete) == 0) return false;
    if (device != nullptr && (fields < 10 || std::strcmp(lineDevice, device) != 0)) return false;
    for (int i = 0; i < 6; ++i) out->hardware[i] = static_cast<std::uint8_t>(hw[i]);
    out->permanent = (flags & kFlagPermanent) != 0;
    return true;
}

long ReadFile(void* source, char* buf, std::size_t size) {
    const int fd = *static_cast<int*>(source);
    for (;;) {
        const ssize_t n = read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

}  // namespace

NeighbourLookup ScanNeighbourTable(NeighbourBytes readBytes, void* source, const char* ip,
                                   const char* device, NeighbourEntry* out) {
    *out = NeighbourEntry{};
    // Lines are far shorter than the window; one that is not (it cannot be an
    // entry) is skipped up to its end.
    char window[1024];
    // Bytes of the unfinished line at the front of the window. Each round starts with at most
    // 1022, so the read asks for at least one byte and a count of 0 can only mean the end.
    size_t held = 0;
    bool skipping = false;
    NeighbourLookup result = NeighbourLookup::Absent;
    while (result == NeighbourLookup::Absent) {
        const long n = readBytes(source, window + held, sizeof(window) - 1 - held);
        // A count above the space offered would push held past the window, so it is treated as a
        // failed read.
        if (n < 0 || static_cast<size_t>(n) > sizeof(window) - 1 - held) {
            result = NeighbourLookup::Unreadable;
            break;
        }
        held += static_cast<size_t>(n);
        const bool end = n == 0;
        // This fits because a read of 0 leaves held at 1022 or less.
        if (end && held > 0) window[held++] = '\n';  // a last line without its newline
        size_t start = 0;
        while (result == NeighbourLookup::Absent) {
            char* newline = static_cast<char*>(std::memchr(window + start, '\n', held - start));
            if (newline == nullptr) break;
            *newline = '\0';
            if (!skipping && LineIsCompleteEntry(window + start, ip, device, out)) {
                result = NeighbourLookup::Found;
            }
            skipping = false;
            start = static_cast<size_t>(newline - window) + 1;
        }
        std::memmove(window, window + start, held - start);
        held -= start;
        // Only a line without a newline can fill all 1023 bytes; its start is dropped, and
        // skipping discards the remainder up to the next newline.
        if (held == sizeof(window) - 1) {
            held = 0;
            skipping = true;
        }
        if (end) break;
    }
    if (result != NeighbourLookup::Found) *out = NeighbourEntry{};
    return result;
}

NeighbourLookup ReadNeighbourEntry(const char* ip, const InterfaceEntry* on, NeighbourEntry* out) {
    *out = NeighbourEntry{};
    int fd = open("/proc/net/arp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NeighbourLookup::Unreadable;
    const NeighbourLookup result =
        ScanNeighbourTable(ReadFile, &fd, ip, on != nullptr ? on->name : nullptr, out);
    close(fd);
    return result;
}

}  // namespace qm::platform
