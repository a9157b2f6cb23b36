// One HTTP request as the web face's handler sees it (whole, body read), and
// its answer: kept apart from the HTTP library so that the handler is tested
// without sockets.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qmgw {

// Requests with a larger body are refused (413) before they are read whole.
constexpr std::size_t kMaxRequestBody = 4096;

struct HttpRequest {
    std::string method;
    std::string path;    // without the query
    std::string client;  // the peer's address, "10.77.0.1"
    bool tls = false;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // GET /events: the server opens the event stream; this is its Last-Event-ID.
    bool eventStream = false;
    std::string lastEventId;
};

}  // namespace qmgw
