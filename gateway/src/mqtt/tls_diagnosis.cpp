/*
 * Opens short-lived TLS connections of its own to a broker, to tell why a certificate was refused
 * or whether a port speaks TLS at all. Both entry points build a client context that accepts any
 * certificate, take a connected socket from ConnectTo and handshake on it; the diagnosis then
 * reads the stored verification result and checks the host name itself. Calls share no state: each
 * owns its OpenSSL objects through unique_ptr and closes its socket by hand.
 */
#include "mqtt/tls_diagnosis.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace qmgw {
namespace {

// Also the starting value of the diagnosis, so it is the answer whenever no handshake completes.
const char kBothCauses[] =
    "the broker's certificate did not verify: either no CA in ca_file signed it, or it does "
    "not name the host given as broker.host";

// The free function is a template argument, so the deleter holds no state and the pointers cost no
// more than raw ones.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using SslContext = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// A blocking TCP connection with a 5 s bound on every step.
int ConnectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
    int fd = -1;
    // Tries the addresses in the resolver's order and stops at the first that connects; fd goes
    // back to -1 after a failure, which keeps the loop going and is the result when none connects.
    for (const addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const timeval bound{5, 0};
        // Set before connect(), because on Linux the send timeout bounds connect() as well.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    return fd;
}

}  // namespace

std::string DiagnoseServerCertificate(const std::string& host, int port, const TlsConfig& tls) {
    SslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_load_verify_locations(context.get(), tls.caFile.c_str(), nullptr) != 1)
        return kBothCauses;
    // A broker that demands a client certificate could otherwise break off the handshake before
    // its own certificate can be judged.
    if (!tls.certFile.empty()) {
        SSL_CTX_use_certificate_chain_file(context.get(), tls.certFile.c_str());
        SSL_CTX_use_PrivateKey_file(context.get(), tls.keyFile.c_str(), SSL_FILETYPE_PEM);
    }
    // Accept any certificate for now: the checks are made below, one by one.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const int fd = ConnectTo(host, port);
    if (fd < 0) return kBothCauses;
    Ssl ssl(SSL_new(context.get()));
    std::string result = kBothCauses;
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1) {
        // Sends the host name with the handshake (SNI), so that a server with several certificates
        // picks the one for this host.
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        if (SSL_connect(ssl.get()) == 1) {
            Certificate peer(SSL_get1_peer_certificate(ssl.get()));
            // OpenSSL checks the chain even with SSL_VERIFY_NONE and keeps the result. It is also
            // X509_V_OK when no certificate came, hence the test of peer first.
            const long verified = SSL_get_verify_result(ssl.get());
            if (!peer) {
                result = "the broker sent no certificate";
            } else if (verified != X509_V_OK) {
                result = std::string("the broker's certificate does not verify against ca_file: ") +
                         X509_verify_cert_error_string(verified);
            } else {
                // Room for either address family; only whether the host parses matters, the bytes
                // are not used.
                in6_addr address{};
                const bool isAddress = inet_pton(AF_INET, host.c_str(), &address) == 1 ||
                                       inet_pton(AF_INET6, host.c_str(), &address) == 1;
                // Addresses and names are separate entries in a certificate, each with its own
                // check. Only 1 is a match; 0 and the negative error codes both count as not
                // named.
                const int named = isAddress
                                      ? X509_check_ip_asc(peer.get(), host.c_str(), 0)
                                      : X509_check_host(peer.get(), host.c_str(), 0, 0, nullptr);
                result = named == 1 ? "the broker's certificate verifies and names " + host +
                                          "; the handshake failed for another reason"
                                    : "the broker's certificate is signed by a CA of ca_file "
                                      "but does not name " +
                                          host +
                                          " (broker.host must be a name or address "
                                          "that the certificate lists)";
            }
            SSL_shutdown(ssl.get());
        }
    }
    // The error queue belongs to the thread, so entries left here could be mistaken for errors of
    // a later OpenSSL call.
    ERR_clear_error();
    // SSL_set_fd leaves the descriptor in our ownership; freeing the SSL object does not close it.
    close(fd);
    return result;
}

// Loads no CA file, since the certificate is not judged here: only a completed handshake counts.
bool AnswersTlsHandshake(const std::string& host, int port) {
    SslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context) return false;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    const int fd = ConnectTo(host, port);
    if (fd < 0) return false;
    bool answered = false;
    Ssl ssl(SSL_new(context.get()));
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1) {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        answered = SSL_connect(ssl.get()) == 1;
        if (answered) SSL_shutdown(ssl.get());
    }
    ERR_clear_error();
    close(fd);
    return answered;
}

}  // namespace qmgw
