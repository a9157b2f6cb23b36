/*
 * Wires the event hub, the API and the HTTP server into one face: requests enter through the
 * server and go to the API, while the server also holds the hub for its streams. Start, Stop and
 * Reload keep these parts and the stored configuration in step.
 */
#include "web/web_face.h"

#include "core/log.h"

namespace qmgw {
namespace {

bool IsLoopback(const std::string& address) { return address.compare(0, 4, "127.") == 0; }

void WarnWithoutTls(const WebConfig& config) {
    if (!IsLoopback(config.listenAddress) && config.tlsCertFile.empty())
        LogLine(LogLevel::Warning, "web: listening on " + config.listenAddress +
                                       " without TLS: passwords and session cookies cross the "
                                       "network readable (give web.tls)");
}

}  // namespace

// The server is built last because it takes the hub and a handler that calls into the API.
WebFace::WebFace(CoreView& modules, SegmentSetup& setup, const WebConfig& config)
    : config_(config),
      hub_(modules),
      api_(modules, setup, config),
      server_([this](const HttpRequest& request) { return api_.Handle(request); }, hub_) {}

WebFace::~WebFace() { Stop(); }

bool WebFace::Start(std::string& error) {
    hub_.Start();
    if (!server_.Start(config_, error)) return false;
    // With port 0 configured the real port is known only after the server has started.
    api_.SetListenPort(server_.Port());
    WarnWithoutTls(config_);
    LogLine(LogLevel::Notice,
            "web: the page is at " + std::string(config_.tlsCertFile.empty() ? "http" : "https") +
                "://" + config_.listenAddress + ":" + std::to_string(server_.Port()) + "/" +
                (config_.usersFile.empty() ? " (no users file: no login)" : ""));
    return true;
}

// Reverse of the start order, so the server stops while the hub still runs.
void WebFace::Stop() {
    server_.Stop();
    hub_.Stop();
}

bool WebFace::Reload(const WebConfig& config, std::string& error) {
    // Must be compared before config_ is overwritten below; a change of users alone keeps the
    // server listening.
    const bool restart = config.listenAddress != config_.listenAddress ||
                         config.port != config_.port || config.tlsCertFile != config_.tlsCertFile ||
                         config.tlsKeyFile != config_.tlsKeyFile;
    config_ = config;
    api_.Configure(config);
    hub_.ConfigChanged();
    if (!restart) return true;
    if (!server_.Start(config_, error)) return false;
    api_.SetListenPort(server_.Port());
    WarnWithoutTls(config_);
    return true;
}

std::vector<std::pair<std::string, std::uint64_t>> WebFace::Counts() const {
    auto counts = api_.Counts();
    counts.emplace_back("streams", server_.StreamsOpen());
    counts.emplace_back("events", hub_.EventsMade());
    return counts;
}

}  // namespace qmgw
