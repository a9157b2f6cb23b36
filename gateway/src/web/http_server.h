// The web face's HTTP server, on libmicrohttpd: one thread per connection
// (a page's event stream waits on its own thread), bounded in connections
// (in all and per client), in header size and body size, and in time for a
// client that stops sending or reading. TLS with a certificate and key.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/config.h"
#include "web/event_hub.h"
#include "web/http_types.h"

struct MHD_Daemon;

namespace qmgw {

class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    struct Limits {
        unsigned connections = 128;
        unsigned perClient = 64;
        unsigned idleSeconds = 10;  // a client that sends or reads nothing this long is dropped
        unsigned streams = 64;      // event streams open at once
        std::chrono::milliseconds keepAlive{4000};  // a comment on a quiet stream this often
    };
    HttpServer(Handler handler, EventHub& hub, Limits limits);
    HttpServer(Handler handler, EventHub& hub) : HttpServer(std::move(handler), hub, Limits()) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens as `config` says; false with `error` when it cannot.
    bool Start(const WebConfig& config, std::string& error);
    // Ends the event streams and every connection.
    void Stop();
    bool Running() const { return daemon_ != nullptr; }
    // The port listened on (the configured one, or the one the system chose for 0).
    int Port() const { return port_; }

    std::uint64_t StreamsOpen() const { return streams_.load(); }

  private:
    friend struct HttpServerCallbacks;  // libmicrohttpd's side, in http_server.cpp

    Handler handler_;
    EventHub& hub_;
    Limits limits_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    bool tls_ = false;
    std::string cert_, key_;  // kept while the server runs
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> streams_{0};
};

}  // namespace qmgw
