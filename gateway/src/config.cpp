/*
 * Gives each reading kind its short key, which the configuration reader uses for lookups and
 * messages.
 */
#include "config.h"

namespace qmgw {

const char* KindKey(ReadingKind kind) {
    switch (kind) {
        case ReadingKind::AnalogInputs: return "ai";
        case ReadingKind::AnalogOutputs: return "ao";
        case ReadingKind::DigitalInput: return "di";
        case ReadingKind::DigitalOutput: return "do";
        case ReadingKind::Pins: return "pins";
    }
    return "?";
}

}  // namespace qmgw
