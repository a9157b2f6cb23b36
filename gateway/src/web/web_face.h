// The web page as a face of the gateway: the HTTP server, the API and the
// event stream, over the core's modules and the segment's setup tasks.
// The program makes it before the core (its sinks go to the core's workers),
// starts it once the core runs, reloads it with a new configuration and
// stops it before the core.
#pragma once

#include <memory>
#include <string>

#include "core/face_counts.h"
#include "core/module_sink.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/web_api.h"
#include "web/web_ports.h"

namespace qmgw {

class WebFace final : public FaceCountSource {
  public:
    WebFace(CoreView& modules, SegmentSetup& setup, const WebConfig& config);
    ~WebFace() override;

    // Hand this to the core, so that the page learns of every change.
    ModuleSinkFactory& Sinks() { return hub_; }

    // Listens; false with `error` when it cannot. Warns when it listens on
    // an address other than loopback without TLS.
    bool Start(std::string& error);
    void Stop();
    // A new configuration: users (the sessions of changed users end), and a
    // new listen address or TLS files (the server starts again); then the
    // pages get the whole state of the modules the core now has.
    bool Reload(const WebConfig& config, std::string& error);

    int Port() const { return server_.Port(); }

    std::string FaceName() const override { return "web"; }
    std::vector<std::pair<std::string, std::uint64_t>> Counts() const override;

  private:
    WebConfig config_;
    EventHub hub_;
    WebApi api_;
    HttpServer server_;
};

}  // namespace qmgw
