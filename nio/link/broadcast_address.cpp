// Finds the subnet broadcast address of the interface that the rule picks.
#include <cstring>

#include "link/session.h"

namespace qm {

int FindBroadcastAddress(std::uint32_t* broadcast, InterfaceLister lister, const char* choice,
                         InterfaceEntry* found) {
    platform::InterfaceEntry entries[MAX_INTERFACES];
    int count = 0;
    switch (lister(entries, MAX_INTERFACES, &count)) {
        case platform::ListResult::SocketFailed: return RC_IFLIST_SOCKET_FAILED;
        case platform::ListResult::QueryFailed: return RC_IFLIST_QUERY_FAILED;
        case platform::ListResult::Ok: break;
    }
    // A choice longer than any name the list can hold names nothing.
    if (choice != nullptr && std::strlen(choice) >= CHOICE_TEXT_SIZE - 1) return RC_NO_INTERFACE;
    const InterfaceChoice picked = ChooseInterface(entries, count, choice);
    switch (picked.outcome) {
        case ChoiceOutcome::NoneUsable: return RC_NO_INTERFACE;
        case ChoiceOutcome::Several: return RC_SEVERAL_INTERFACES;
        case ChoiceOutcome::Chosen: break;
    }
    // The entry's own broadcast field is not trusted: compute it.
    *broadcast = BroadcastOf(entries[picked.index]);
    if (found != nullptr) *found = entries[picked.index];
    return RC_OK;
}

}  // namespace qm
