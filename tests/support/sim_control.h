// The simulator's control client for tests and benchmarks: the very header
// that qm-simctl is built from (see sim/control_client.h).
#pragma once

#include "../../sim/control_client.h"
