// The library's one process-wide record: what Qm_Open established (the
// sockets layer started, the broadcast address of the interface it found, and
// that interface when QM_NIO_INTERFACE chose it) and the calls under way. Calls only read it;
// Qm_Open and Qm_Close change it.
//
// Qm_Close and calls in flight: a call is admitted when it starts, while the
// library is open and no Qm_Close is running, and takes a copy of what it
// needs. Qm_Close first stops admitting, then waits until every admitted call
// has returned (each finishes with its own result; every one of its waits is
// bounded), and only then forgets the address and releases the sockets layer.
// A call that starts while Qm_Close runs, or after it, is not admitted and
// gives -100 at its first step, as one before Qm_Open does.
#pragma once

#include <cstdint>

#include "link/platform.h"
#include "link/result_codes.h"

namespace qm {

// The interface list and the choice are parameters so that tests can feed any.
using InterfaceLister = platform::ListResult (*)(platform::InterfaceEntry*, int, int*);
using ChoiceReader = int (*)(char*, int);

// Room for a QM_NIO_INTERFACE value: a name or an address, and one more byte
// to tell a longer value (which names nothing) from one that fits.
constexpr int CHOICE_TEXT_SIZE = INTERFACE_NAME_SIZE + 1;

// The broadcast address of the interface that the rule of
// qm_interface_choice.h picks (choice: null or empty for none), computed
// from its address and netmask. *broadcast and *found (when not null) are
// written only with RC_OK: -12 to -15 leave them as they were. A choice that
// names no usable interface gives RC_NO_INTERFACE.
int FindBroadcastAddress(std::uint32_t* broadcast,
                         InterfaceLister lister = platform::ListIpv4Interfaces,
                         const char* choice = nullptr, InterfaceEntry* found = nullptr);

// Starts the sockets layer (once more on every success), reads
// QM_NIO_INTERFACE and finds the interface. The library is open afterwards
// exactly when this gave RC_OK; a failed start (-10, -11) leaves it as it
// was, a failed search (-12 to -15) leaves it not open.
int OpenSession(InterfaceLister lister = platform::ListIpv4Interfaces,
                ChoiceReader readChoice = platform::ReadInterfaceChoice);
// Stops admitting calls, waits for the admitted ones, forgets the address and
// releases the sockets layer once. Works in any state.
void CloseSession();

// The admission of one call, held for the call's whole length on its stack.
class CallAdmission {
  public:
    CallAdmission();
    ~CallAdmission();
    CallAdmission(const CallAdmission&) = delete;
    CallAdmission& operator=(const CallAdmission&) = delete;

    bool admitted() const { return admitted_; }
    // The broadcast address as it was when the call was admitted.
    std::uint32_t broadcast() const { return broadcast_; }
    // The interface that QM_NIO_INTERFACE chose at that time; null when the
    // library found the one usable interface without a choice.
    const InterfaceEntry* chosenInterface() const { return chosen_ ? &interface_ : nullptr; }

  private:
    bool admitted_ = false;
    std::uint32_t broadcast_ = 0;
    bool chosen_ = false;
    InterfaceEntry interface_;
};

}  // namespace qm
