// Reads the neighbour (ARP) table through GetIpNetTable, from the IP helper
// library loaded for the lookup (link/windows/loaded_library.h). The table
// goes into a fixed area on the stack; a table that does not fit counts as
// unreadable rather than as one without the entry.
#include "link/platform.h"
#include "link/windows/loaded_library.h"

#include <windows.h>
#include <winsock2.h>

#include <cstddef>
#include <cstring>

namespace qm::platform {
namespace {

// The layout of the IP helper's table, as the system defines it.
struct NetRow {
    DWORD index;
    DWORD physicalLength;
    BYTE physical[8];
    DWORD address;
    DWORD type;
};
struct NetTable {
    DWORD count;
    NetRow rows[1];
};
constexpr DWORD kTypeDynamic = 3;
constexpr DWORD kTypeStatic = 4;

using GetIpNetTableCall = DWORD(WINAPI*)(NetTable*, ULONG*, BOOL);

}  // namespace

NeighbourLookup ReadNeighbourEntry(const char* ip, const InterfaceEntry* on, NeighbourEntry* out) {
    // The chosen interface's entries only, where its index is known.
    const DWORD onIndex = on != nullptr ? on->index : 0;
    *out = NeighbourEntry{};
    const unsigned long address = inet_addr(ip);
    if (address == INADDR_NONE) return NeighbourLookup::Unreadable;

    const LoadedLibrary helper("iphlpapi.dll");
    const auto getTable =
        reinterpret_cast<GetIpNetTableCall>(reinterpret_cast<void*>(helper.Find("GetIpNetTable")));
    if (getTable == nullptr) return NeighbourLookup::Unreadable;

    // Room for about 1300 entries.
    alignas(NetTable) unsigned char area[32 * 1024];
    ULONG size = sizeof(area);
    NetTable* table = reinterpret_cast<NetTable*>(area);
    const DWORD rc = getTable(table, &size, FALSE);
    if (rc == ERROR_NO_DATA) return NeighbourLookup::Absent;
    if (rc != NO_ERROR) return NeighbourLookup::Unreadable;

    const DWORD capacity = (sizeof(area) - offsetof(NetTable, rows)) / sizeof(NetRow);
    const DWORD count = table->count < capacity ? table->count : capacity;
    for (DWORD i = 0; i < count; ++i) {
        const NetRow& row = table->rows[i];
        // Invalid and other entries carry no address to keep.
        if (row.address != address || row.physicalLength != 6) continue;
        if (onIndex != 0 && row.index != onIndex) continue;
        if (row.type != kTypeDynamic && row.type != kTypeStatic) continue;
        std::memcpy(out->hardware, row.physical, 6);
        out->permanent = row.type == kTypeStatic;
        return NeighbourLookup::Found;
    }
    return NeighbourLookup::Absent;
}

}  // namespace qm::platform
