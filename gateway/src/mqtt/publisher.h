// Where a worker's messages go: the MQTT session in the program, a recorder
// in the tests. Publish never blocks on the network.
#pragma once

#include "mqtt/state_store.h"

namespace qmgw {

class Publisher {
  public:
    virtual ~Publisher() = default;
    virtual void Publish(Message message) = 0;
};

}  // namespace qmgw
