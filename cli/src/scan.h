// qmnio scan: one discovery query to the subnet broadcast address, then every
// reply that arrives within the wait, listed once the wait is over.
#pragma once

#include "request.h"
#include "runner.h"

namespace qmnio {

// Runs after a successful Qm_Open, which has checked that the computer has
// exactly the one usable interface the library needs. Returns the exit status.
int runScan(const Request& request, Console& console);

}  // namespace qmnio
