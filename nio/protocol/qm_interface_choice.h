// The interface rule of Qm_Nio_interface_rule.h as code: which entry of an
// interface list counts as usable, and which one a choice names. Header-only
// and free of system headers, so that the library and the tools around it
// (hostnet) decide with the same lines whatever lists their interfaces.
#pragma once

#include <cstdint>
#include <cstring>

#include "Qm_Nio_interface_rule.h"

namespace qm {

constexpr int MAX_INTERFACES = QM_NIO_MAX_INTERFACES;
constexpr int INTERFACE_NAME_SIZE = QM_NIO_INTERFACE_NAME_SIZE;

// One IPv4 entry of the interface list. IPv4 values are in network byte
// order, as the sockets layer gives them.
struct InterfaceEntry {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    bool loopback = false;
    bool pointToPoint = false;
    char name[INTERFACE_NAME_SIZE] = {};  // empty where the platform gives none
    std::uint32_t index = 0;              // the system's interface index; 0 unknown
};

inline bool IsUsableInterface(const InterfaceEntry& entry) {
    return !entry.loopback && !entry.pointToPoint;
}

inline std::uint32_t BroadcastOf(const InterfaceEntry& entry) {
    return (entry.address & entry.netmask) | ~entry.netmask;
}

// Strict dotted IPv4 text: four decimal parts 0-255, no leading zeros, no
// blanks. The value in network byte order goes to *address.
inline bool ParseChoiceAddress(const char* text, std::uint32_t* address) {
    std::uint8_t octets[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
        int value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 3) return false;
            value = value * 10 + (*p - '0');
        }
        if (value > 255) return false;
        octets[part] = static_cast<std::uint8_t>(value);
    }
    if (*p != '\0') return false;
    std::memcpy(address, octets, 4);
    return true;
}

enum class ChoiceOutcome { Chosen, NoneUsable, Several };

struct InterfaceChoice {
    ChoiceOutcome outcome = ChoiceOutcome::NoneUsable;
    int candidates = 0;  // usable entries that the choice names (all usable ones without a choice)
    int index = -1;      // the last of them, in list order
};

// Applies the rule to the first MAX_INTERFACES entries. choice: the value of
// QM_NIO_INTERFACE, null or empty for none.
inline InterfaceChoice ChooseInterface(const InterfaceEntry* entries, int count,
                                       const char* choice) {
    const bool choosing = choice != nullptr && choice[0] != '\0';
    std::uint32_t wantedAddress = 0;
    const bool byAddress = choosing && ParseChoiceAddress(choice, &wantedAddress);
    InterfaceChoice result;
    if (count > MAX_INTERFACES) count = MAX_INTERFACES;
    for (int i = 0; i < count; ++i) {
        const InterfaceEntry& entry = entries[i];
        if (!IsUsableInterface(entry)) continue;
        if (byAddress && entry.address != wantedAddress) continue;
        // A name longer than the field holds matches no entry's name.
        if (choosing && !byAddress && std::strcmp(entry.name, choice) != 0) continue;
        ++result.candidates;
        result.index = i;
    }
    result.outcome = result.candidates == 0   ? ChoiceOutcome::NoneUsable
                     : result.candidates == 1 ? ChoiceOutcome::Chosen
                                              : ChoiceOutcome::Several;
    return result;
}

}  // namespace qm
