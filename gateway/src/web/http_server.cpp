/*
 * Runs the web server on libmicrohttpd and connects it to the request handler and the event hub.
 * The library calls `OnRequest` several times per request: first with the headers, then with each
 * piece of the body, and last with no data, when the handler runs and `Queue` sends its answer. An
 * event stream's answer has no fixed body; `ReadStream` pulls its text from the hub and blocks the
 * connection's own thread meanwhile. The exchange lives until `OnCompleted`, a stream until
 * `FreeStream`.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace qmgw {
namespace {

// Sent with every answer: the page's scripts and styles are its own files
// only, nothing inline and nothing from elsewhere; it is never framed.
const char kSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

std::string Lower(std::string text) {
    // The cast matters: `tolower` is undefined for negative values, which a plain `char` can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

enum MHD_Result CollectHeader(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
    // Names are stored in lower case, since header names ignore case; look them up that way. Of a
    // repeated header the last value wins.
    if (key && value) (*headers)[Lower(key)] = value;
    return MHD_YES;
}

std::string ClientAddress(struct MHD_Connection* connection) {
    const union MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // The server listens on IPv4 only, so other address families are not converted.
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET) return "unknown";
    const auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

void AddCommonHeaders(struct MHD_Response* response, bool tls) {
    MHD_add_response_header(response, "Content-Security-Policy", kSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    // Sent over TLS only, since browsers ignore this header on plain HTTP. The age is 365 days in
    // seconds.
    if (tls) MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
}

}  // namespace

// One request while it is being read.
struct HttpServerExchange {
    HttpRequest request;
    bool tooLarge = false;
};

// One open event stream.
struct HttpServerStream {
    HttpServer* server;
    EventHub::Cursor cursor;
    std::string lastEventId;
    bool opened = false;
    // Text fetched from the hub, of which the first `offset` bytes have been handed to the
    // library.
    std::string pending;
    std::size_t offset = 0;
};

struct HttpServerCallbacks {
    static ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
        auto* stream = static_cast<HttpServerStream*>(cls);
        HttpServer& server = *stream->server;
        // Loops until there is text to give, so that the library is not handed an empty read. A
        // new stream first gets what `Open` returns, and after that whatever `Next` appends.
        while (stream->offset >= stream->pending.size()) {
            stream->pending.clear();
            stream->offset = 0;
            if (!stream->opened) {
                stream->pending = server.hub_.Open(stream->lastEventId, stream->cursor);
                stream->opened = true;
                continue;
            }
            switch (server.hub_.Next(stream->cursor, stream->pending, server.limits_.keepAlive,
                                     &server.stopping_)) {
                case EventHub::Wait::Data: break;
                // A line that starts with a colon is a comment, which event stream clients ignore.
                // Writing it keeps a quiet connection from reaching the idle timeout, so
                // `keepAlive` must stay shorter than `idleSeconds` (4 and 10 seconds by default).
                case EventHub::Wait::Timeout: stream->pending = ":\n\n"; break;
                case EventHub::Wait::Stopped: return MHD_CONTENT_READER_END_OF_STREAM;
            }
        }
        // Text longer than the buffer goes out over several calls: 100000 bytes with `max` at
        // 65536 are sent as 65536 and then 34464.
        const std::size_t n = std::min(max, stream->pending.size() - stream->offset);
        std::memcpy(buffer, stream->pending.data() + stream->offset, n);
        stream->offset += n;
        return static_cast<ssize_t>(n);
    }

    // The library calls this when it destroys the response, however the stream ended; `Queue`
    // calls it itself when no response came about. Either way the stream's slot is given back
    // once.
    static void FreeStream(void* cls) {
        auto* stream = static_cast<HttpServerStream*>(cls);
        stream->server->streams_--;
        delete stream;
    }

    static enum MHD_Result Queue(HttpServer& server, struct MHD_Connection* connection,
                                 const HttpResponse& answer) {
        struct MHD_Response* response = nullptr;
        if (answer.eventStream) {
            if (server.streams_.load() >= server.limits_.streams) {
                HttpResponse busy;
                busy.status = 503;
                busy.body = "{\"error\": \"too many event streams open\"}";
                return Queue(server, connection, busy);
            }
            auto* stream = new HttpServerStream{&server, {}, answer.lastEventId, false, {}, 0};
            // Counted before the response is created, because `FreeStream` subtracts one on the
            // failure path as well.
            server.streams_++;
            response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadStream,
                                                         stream, FreeStream);
            if (!response) {
                FreeStream(stream);
                return MHD_NO;
            }
            MHD_add_response_header(response, "Content-Type", "text/event-stream");
        } else {
            // The library must copy the body: `answer` is often a temporary that is gone before
            // the bytes are sent.
            response = MHD_create_response_from_buffer(
                answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
            if (!response) return MHD_NO;
            MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        }
        AddCommonHeaders(response, server.tls_);
        for (const auto& header : answer.headers)
            MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
        const enum MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        // Gives up only this function's reference; a queued response lives on until it has been
        // sent. If queuing failed, this frees it, and with it the stream.
        MHD_destroy_response(response);
        return queued;
    }

    static enum MHD_Result OnRequest(void* cls, struct MHD_Connection* connection, const char* url,
                                     const char* method, const char*, const char* uploadData,
                                     size_t* uploadSize, void** state) {
        HttpServer& server = *static_cast<HttpServer*>(cls);
        auto* exchange = static_cast<HttpServerExchange*>(*state);
        if (!exchange) {
            exchange = new HttpServerExchange;
            *state = exchange;
            HttpRequest& request = exchange->request;
            request.method = method;
            request.path = url;
            request.tls = server.tls_;
            request.client = ClientAddress(connection);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &request.headers);
            // A body announced too large is refused before it is read.
            const std::string length = request.Header("content-length");
            // More than nine digits counts as too large without being parsed, so `stoul` cannot
            // overflow even where `unsigned long` has 32 bits.
            if (!length.empty() && (length.size() > 9 || std::stoul(length) > kMaxRequestBody)) {
                HttpResponse refused;
                refused.status = 413;
                refused.body = "{\"error\": \"the body is larger than " +
                               std::to_string(kMaxRequestBody) + " bytes\"}";
                // The body stays unread, so the connection cannot be used for another request.
                refused.headers.emplace_back("Connection", "close");
                return Queue(server, connection, refused);
            }
            // No answer yet: returning here lets the library go on to read the body.
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            HttpRequest& request = exchange->request;
            // Checked for each piece as well, because a chunked body announces no length. `MHD_NO`
            // closes the connection without an answer.
            if (request.body.size() + *uploadSize > kMaxRequestBody) return MHD_NO;  // drop it
            request.body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        // Runs on the connection's thread, so the handler must cope with several calls at once.
        return Queue(server, connection, server.handler_(exchange->request));
    }

    static void OnCompleted(void*, struct MHD_Connection*, void** state,
                            enum MHD_RequestTerminationCode) {
        // Also runs for requests that were cut off. The pointer may still be null, which `delete`
        // accepts.
        delete static_cast<HttpServerExchange*>(*state);
        *state = nullptr;
    }
};

HttpServer::HttpServer(Handler handler, EventHub& hub, Limits limits)
    : handler_(std::move(handler)), hub_(hub), limits_(limits) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const WebConfig& config, std::string& error) {
    // Allows a restart with a new configuration. `stopping_` is reset only afterwards, because
    // `Stop` sets it.
    Stop();
    stopping_ = false;
    // A certificate file name is what turns TLS on; the key file is then needed too.
    tls_ = !config.tlsCertFile.empty();
    if (tls_) {
        if (!MHD_is_feature_supported(MHD_FEATURE_TLS)) {
            error = "this build of libmicrohttpd has no TLS";
            return false;
        }
        if (!ReadWhole(config.tlsCertFile, cert_) || !ReadWhole(config.tlsKeyFile, key_)) {
            error = "cannot read the TLS certificate or key";
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(config.port));
    inet_pton(AF_INET, config.listenAddress.c_str(), &address.sin_addr);

    // One thread per connection is required here, since `ReadStream` blocks while it waits for
    // events.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD;
    if (tls_) flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_CONNECTION_LIMIT, limits_.connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.perClient, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds, nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, 512 * 1024, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpServerCallbacks::OnCompleted),
         nullptr},
    };
    if (tls_) {
        // The library gets pointers into `key_` and `cert_`, so neither string may change until
        // the daemon has stopped.
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key_.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(cert_.c_str())});
    }
    // Ends the option array; the `MHD_OPTION_END` in the call below ends the argument list, and
    // both are needed.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // Cleared so that the message below cannot show an error left over from an earlier call.
    errno = 0;
    daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(config.port), nullptr, nullptr,
                               &HttpServerCallbacks::OnRequest, this, MHD_OPTION_ARRAY,
                               options.data(), MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot listen on " + config.listenAddress + ":" + std::to_string(config.port) +
                (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    const union MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 configured, this is where the port chosen by the system becomes known.
    port_ = info ? info->port : config.port;
    return true;
}

// The order matters. The flag is set before the streams are woken, so that they see it and end;
// otherwise `MHD_stop_daemon`, which waits for the connection threads, could be held up for as
// long as `keepAlive`. The key is wiped only after that, when the library no longer uses it.
// Without a running daemon nothing happens, so repeated calls do no harm.
void HttpServer::Stop() {
    if (!daemon_) return;
    stopping_ = true;
    hub_.WakeStreams();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    // `clear` alone would leave the key's bytes in the string's buffer.
    std::fill(key_.begin(), key_.end(), '\0');
    key_.clear();
    cert_.clear();
}

}  // namespace qmgw
