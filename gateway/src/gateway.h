// The running gateway: the library opened, one worker per module, one MQTT
// session, until SIGTERM or SIGINT (or a broker fault that retrying cannot
// mend). The caller blocks SIGTERM and SIGINT in every thread first.
#pragma once

#include "config.h"

namespace qmgw {

// Exit status: 0 after a signal, 1 when the gateway could not run.
int RunGateway(const Config& config);

}  // namespace qmgw
