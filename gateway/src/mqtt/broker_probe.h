// A bounded TCP connection attempt to the broker, made before libmosquitto's
// blocking connect (the only one that sends MQTT 5 CONNECT properties), so
// that an unreachable broker never holds the session's thread for minutes.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qmgw {

// Empty when a TCP connection to host:port succeeded within `timeout`;
// otherwise why not. `cancelled` is asked every 100 ms.
std::string ProbeBroker(const std::string& host, int port, std::chrono::milliseconds timeout,
                        const std::function<bool()>& cancelled);

}  // namespace qmgw
