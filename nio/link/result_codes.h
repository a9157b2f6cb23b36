// Internal access to the public result codes, so that every layer names them
// the same way callers do.
#pragma once

#include "Qm_Nio.h"
