// Texts for what libmosquitto and the broker report, so that every log line
// says what happened (libmosquitto's own table lacks some of its codes).
#pragma once

#include <string>

namespace qmgw {

// A libmosquitto result code (MOSQ_ERR_...) as a sentence.
std::string MosquittoErrorText(int rc);
// A CONNACK refusal (3.1.1 return code or MQTT 5 reason code).
std::string RefusalText(int rc, bool version5);
// An MQTT 5 DISCONNECT reason code from the broker, with what it means for
// the gateway.
std::string DisconnectReasonText(int reason);
// Refusals that a retry cannot mend: the configuration must change.
bool IsFatalRefusal(int rc, bool version5);

}  // namespace qmgw
