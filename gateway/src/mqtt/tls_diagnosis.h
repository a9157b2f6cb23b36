// Why the broker's certificate was not accepted. libmosquitto reports only
// "certificate verify failed" for a certificate that no CA of ca_file signed
// and for one that names another server alike; a second handshake of our own,
// which accepts any certificate and checks it afterwards, tells which.
#pragma once

#include <string>

#include "core/config.h"

namespace qmgw {

// A sentence naming the check that failed, or both common causes when the
// handshake itself cannot be made.
std::string DiagnoseServerCertificate(const std::string& host, int port, const TlsConfig& tls);

// Whether the port completes a TLS handshake (any certificate): after plain
// MQTT was closed without an answer, it tells a port that expects TLS from a
// broker that refused the CONNECT. Bounded by 5 s a step.
bool AnswersTlsHandshake(const std::string& host, int port);

}  // namespace qmgw
