// fork() and the library's locks: pthread_atfork runs the handlers around
// every fork() of the process (not around vfork or clone, which the arp
// command uses and which go straight on to exec).
#include <pthread.h>

#include "link/platform.h"

namespace qm::platform {

void WhenProcessForks(void (*prepare)(), void (*inParent)(), void (*inChild)()) {
    pthread_atfork(prepare, inParent, inChild);
}

}  // namespace qm::platform
