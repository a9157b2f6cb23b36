// The Modbus face sees the gateway's core as every face does (CoreView):
// GatewayCore in the program, a scripted stand-in in the tests.
#pragma once

#include "core/core_view.h"

namespace qmgw::modbus {

using ModbusBackend = CoreView;

}  // namespace qmgw::modbus
