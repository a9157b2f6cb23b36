// What each request of the page and its API gets: the page's files, the
// modules as JSON, the commands through the core's command path, the scan
// and the assignment, the login; and the rules that guard them: a session
// and a role for everything that is not the page itself (with a users
// file), an Origin that is the page's own on every state-changing request,
// and a log line for every change with the user, the client and the result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "web/http_types.h"
#include "web/sessions.h"
#include "web/web_ports.h"

namespace qmgw {

class WebApi {
  public:
    struct Options {
        // How long a command's answer is waited for (a module's queue can
        // hold 16 commands, each up to a few reply timeouts).
        std::chrono::milliseconds answerWait{60000};
    };
    WebApi(CoreView& modules, SegmentSetup& setup, const WebConfig& config, Options options);
    WebApi(CoreView& modules, SegmentSetup& setup, const WebConfig& config)
        : WebApi(modules, setup, config, Options()) {}

    // A reload: new users (sessions of changed users end), listen address.
    void Configure(const WebConfig& config);

    // The port the server listens on, when the configuration's is 0 (the
    // system's choice): the page's own address names it.
    void SetListenPort(int port);

    HttpResponse Handle(const HttpRequest& request);

    // For the health message.
    std::vector<std::pair<std::string, std::uint64_t>> Counts() const;

  private:
    struct Caller {
        std::string user;  // "local" without a users file
        WebRole role = WebRole::View;
    };
    std::optional<Caller> SessionOf(const HttpRequest& request);
    bool HostAllowed(const HttpRequest& request) const;
    bool OriginMatches(const HttpRequest& request) const;
    HttpResponse Refuse(const HttpRequest& request, int status, const std::string& error,
                        const std::string& who = std::string());

    HttpResponse Login(const HttpRequest& request);
    HttpResponse Logout(const HttpRequest& request);
    HttpResponse SessionInfo(const HttpRequest& request);
    HttpResponse ModuleList(const std::string& only);
    HttpResponse Command(const HttpRequest& request, const Caller& caller,
                         const std::string& module, const std::string& rest);
    HttpResponse Scan(const HttpRequest& request, const Caller& caller);
    HttpResponse Assign(const HttpRequest& request, const Caller& caller);

    CoreView& modules_;
    SegmentSetup& setup_;
    Options options_;
    mutable std::mutex configMutex_;
    WebConfig config_;
    SessionStore sessions_;
    LoginLimiter limiter_;
    // Refusals are logged at most once a second; the next line counts the rest.
    std::mutex refusalMutex_;
    std::chrono::steady_clock::time_point lastRefusalLine_{};
    std::uint64_t refusalsLeftOut_ = 0;
    std::atomic<std::uint64_t> requests_{0}, refused_{0}, commands_{0}, logins_{0};
};

// The text of a role: "view", "operator", "admin".
const char* RoleName(WebRole role);

}  // namespace qmgw
