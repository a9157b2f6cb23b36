// The library's one process-wide record: what Qm_Open established (the
// sockets layer started, the broadcast address of the one usable interface)
// and the calls under way. Calls only read it; Qm_Open and Qm_Close change it.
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

constexpr int MAX_INTERFACES = 20;

// The interface list is a parameter so that tests can feed any list.
using InterfaceLister = platform::ListResult (*)(platform::InterfaceEntry*, int, int*);

// The broadcast address of the one usable IPv4 interface (not loopback, not
// point-to-point), computed from its address and netmask. It is written only
// with RC_OK: -12 to -15 leave *broadcast as it was.
int FindBroadcastAddress(std::uint32_t* broadcast,
                         InterfaceLister lister = platform::ListIpv4Interfaces);

// Starts the sockets layer (once more on every success) and finds the
// interface. The library is open afterwards exactly when this gave RC_OK; a
// failed start (-10, -11) leaves it as it was, a failed search (-12 to -15)
// leaves it not open.
int OpenSession(InterfaceLister lister = platform::ListIpv4Interfaces);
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

  private:
    bool admitted_ = false;
    std::uint32_t broadcast_ = 0;
};

}  // namespace qm
