// What a device export holds for its whole length: its admission by the
// session (so that Qm_Close waits for it) and the link its exchanges use.
// Declared first thing in the export, before the argument checks.
#pragma once

#include "link/link.h"
#include "link/session.h"

namespace qm {

struct DeviceCall {
    CallAdmission admission;
    Link link{admission.admitted()};
};

}  // namespace qm
