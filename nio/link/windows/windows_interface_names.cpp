// The adapters' names from GetAdaptersAddresses, read into a fixed area on
// the stack; a list that does not fit leaves the entries unnamed.
#include "link/windows/windows_interface_names.h"

#include <winsock2.h>
// The adapter types are declared only after Winsock 2.
#include <iphlpapi.h>

#include "link/windows/loaded_library.h"

namespace qm::platform {
namespace {

using GetAdaptersAddressesCall = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

void NameEntry(InterfaceEntry& entry, const IP_ADAPTER_ADDRESSES& adapter) {
    char name[INTERFACE_NAME_SIZE];
    const int written = adapter.FriendlyName == nullptr
                            ? 0
                            : WideCharToMultiByte(CP_ACP, 0, adapter.FriendlyName, -1, name,
                                                  sizeof(name), nullptr, nullptr);
    entry.index = adapter.IfIndex;
    if (written <= 0) return;  // no name, or one too long for the entry
    for (int i = 0; i < written; ++i) entry.name[i] = name[i];
}

}  // namespace

void NameInterfaces(InterfaceEntry* entries, int count) {
    if (count <= 0) return;
    const LoadedLibrary helper("iphlpapi.dll");
    const auto getAdapters = reinterpret_cast<GetAdaptersAddressesCall>(
        reinterpret_cast<void*>(helper.Find("GetAdaptersAddresses")));
    if (getAdapters == nullptr) return;

    // Room for a few dozen adapters with their addresses.
    alignas(IP_ADAPTER_ADDRESSES) unsigned char area[32 * 1024];
    ULONG size = sizeof(area);
    IP_ADAPTER_ADDRESSES* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(area);
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    if (getAdapters(AF_INET, flags, nullptr, list, &size) != NO_ERROR) return;

    for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter != nullptr; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
             unicast != nullptr; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) continue;
            const std::uint32_t value =
                reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
            for (int i = 0; i < count; ++i) {
                if (entries[i].address == value && entries[i].index == 0) {
                    NameEntry(entries[i], *adapter);
                }
            }
        }
    }
}

}  // namespace qm::platform
