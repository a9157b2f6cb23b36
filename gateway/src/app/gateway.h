// The running gateway: the library opened, one worker per module, one MQTT
// session, until SIGTERM or SIGINT (or a broker fault that retrying cannot
// mend); SIGHUP reloads the configuration. The caller blocks SIGTERM, SIGINT
// and SIGHUP in every thread first.
#pragma once

#include <string>

#include "core/config.h"

namespace qmgw {

// Exit statuses. Under systemd, kExitNoRetry and kExitUsage are listed in
// RestartPreventExitStatus=: restarting cannot mend them.
constexpr int kExitStopped = 0;  // after SIGTERM or SIGINT
constexpr int kExitRetry = 1;    // a fault that a later start may not meet (the library)
constexpr int kExitUsage = 2;    // usage error, configuration with problems
constexpr int kExitNoRetry = 3;  // refused credentials, client id or protocol; TLS files or
                                 // certificate: the configuration or the broker must change

// `path` is the configuration file that `config` was read from; SIGHUP reads
// it again.
int RunGateway(const Config& config, const std::string& path);

}  // namespace qmgw
