/*
 * Turns result and reason codes from libmosquitto and the broker into log text, and tells refusals
 * worth retrying from those that are not. The functions keep no state and can be called in any
 * order. Equal numbers mean different things in different code tables, so a caller must pick the
 * function that fits where its code came from.
 */
#include "mqtt/mqtt_texts.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdio>
#include <cstring>

namespace qmgw {

std::string MosquittoErrorText(int rc) {
    switch (rc) {
        case MOSQ_ERR_KEEPALIVE:
            return "the broker sent nothing within the keep-alive time (keep-alive timeout)";
        case MOSQ_ERR_LOOKUP: return "the broker's name could not be resolved";
        case MOSQ_ERR_MALFORMED_PACKET: return "the broker sent a malformed packet";
        case MOSQ_ERR_DUPLICATE_PROPERTY: return "the broker sent a property twice";
        case MOSQ_ERR_TLS_HANDSHAKE: return "the TLS handshake failed";
        case MOSQ_ERR_QOS_NOT_SUPPORTED: return "the broker does not support the QoS asked for";
        case MOSQ_ERR_OVERSIZE_PACKET: return "a packet larger than the broker takes";
        case MOSQ_ERR_OCSP: return "the OCSP check of the broker's certificate failed";
        case MOSQ_ERR_TIMEOUT: return "timed out";
        case MOSQ_ERR_RETAIN_NOT_SUPPORTED: return "the broker does not support retained messages";
        case MOSQ_ERR_TOPIC_ALIAS_INVALID: return "invalid topic alias";
        case MOSQ_ERR_ADMINISTRATIVE_ACTION: return "disconnected by the broker's administrator";
        case MOSQ_ERR_ALREADY_EXISTS: return "already exists";
        default: break;
    }
    const char* text = mosquitto_strerror(rc);
    // The library's generic string would make different codes look alike in the log, so the number
    // is shown instead.
    if (!text || std::strcmp(text, "Unknown error.") == 0)
        return "libmosquitto error " + std::to_string(rc);
    return text;
}

std::string RefusalText(int rc, bool version5) {
    if (version5 && rc == MQTT_RC_RETAIN_NOT_SUPPORTED)
        return std::string(mosquitto_reason_string(rc)) +
               ": the broker keeps no retained messages (retain_available false), and the "
               "gateway's states and last will are retained";
    // The tables differ: "not authorized" is 5 in MQTT 3.1.1 and 135 in MQTT 5, so a wrong
    // version5 gives a misleading text.
    return version5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
}

std::string DisconnectReasonText(int reason) {
    // A reason code is one byte: "0x95" and its terminator take 5 of the 8 bytes, and snprintf
    // would cut a longer number short.
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(reason));
    std::string text = std::string(mosquitto_reason_string(reason)) + " (reason " + code + ")";
    if (reason == MQTT_RC_PACKET_TOO_LARGE)
        text +=
            ": a message of the gateway is larger than the broker's maximum packet size, "
            "which the broker did not announce";
    return text;
}

// Codes not listed count as passing, for instance a 3.1.1 broker that is unavailable (3).
bool IsFatalRefusal(int rc, bool version5) {
    if (version5)
        return rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == MQTT_RC_CLIENTID_NOT_VALID ||
               rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED ||
               rc == MQTT_RC_BAD_AUTHENTICATION_METHOD || rc == MQTT_RC_BANNED ||
               rc == MQTT_RC_RETAIN_NOT_SUPPORTED;
    return rc == CONNACK_REFUSED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_IDENTIFIER_REJECTED ||
           rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
}

}  // namespace qmgw
