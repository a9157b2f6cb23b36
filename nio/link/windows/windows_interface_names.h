// Names and indexes for the entries of SIO_GET_INTERFACE_LIST, which lists
// addresses only.
#pragma once

#include "link/platform.h"

namespace qm::platform {

// Gives each entry the name of the adapter that holds its address (the
// adapter's name as the network settings show it, in the ANSI code page) and
// the adapter's interface index. Entries whose adapter is not found, or whose
// name does not fit, keep an empty name and index 0: they can still be chosen
// by their address.
void NameInterfaces(InterfaceEntry* entries, int count);

}  // namespace qm::platform
