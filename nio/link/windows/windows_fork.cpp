// Windows processes do not fork: there is nothing to prepare.
#include "link/platform.h"

namespace qm::platform {

void WhenProcessForks(void (*)(), void (*)(), void (*)()) {}

}  // namespace qm::platform
