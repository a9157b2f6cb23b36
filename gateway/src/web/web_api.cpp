/*
 * Answers the requests of the web page and its API. Handle takes each request through a fixed
 * series of checks: host name, method, static assets, Origin for a POST, the login paths, and only
 * then the session and the role that the path needs. Module data and commands go through modules_,
 * address work through setup_, and who is logged in is kept in sessions_. The configuration can be
 * replaced while requests run, so it is read under configMutex_, which is released before slow
 * work or a call that takes it again.
 */
#include "web/web_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <future>

#include "core/commands.h"
#include "core/log.h"
#include "core/result_names.h"
#include "hostnet/address_text.h"
#include "web/module_json.h"
#include "web/password_hash.h"
#include "web/web_assets.h"

namespace qmgw {
namespace {

constexpr const char* kCookie = "qm_session";
constexpr int kBadArgument = -1005;

HttpResponse Json(int status, const nlohmann::json& body) {
    HttpResponse response;
    response.status = status;
    // By default dump throws on text that is not valid UTF-8; with `replace` a stray byte in a
    // name or an error becomes a replacement character and the answer still goes out.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return response;
}

HttpResponse Error(int status, const std::string& error) {
    return Json(status, {{"error", error}});
}

// A text from a request, for a log line: what a user name may hold, or a
// note that it was something else (a log line must not carry what a client
// made up: no line breaks, no markup, no password typed into the name).
std::string LoggableName(const std::string& text) {
    const bool plain = !text.empty() && text.size() <= 64 &&
                       std::all_of(text.begin(), text.end(), [](unsigned char c) {
                           // Taken as unsigned char because isalnum is undefined for negative
                           // values, which a plain char above 0x7F can be.
                           return std::isalnum(c) || c == '_' || c == '-' || c == '.';
                       });
    return plain ? text : std::string("(not a user name)");
}

// A text from a request for a log line: one line of printable characters
// (a client must not write lines of its own into the log), cut at `most`.
std::string Printable(const std::string& text, std::size_t most = 80) {
    std::string out;
    // The cast keeps the bytes of UTF-8 text as they are: as signed chars they would be below ' '
    // and turn into '?'. DEL is tested on its own, as it lies above the printable ASCII
    // characters.
    for (const char c : text.substr(0, most))
        out += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? '?' : c;
    return text.size() > most ? out + "..." : out;
}

// Undoes form encoding: "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is kept
// as it stands, so malformed input raises no error.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both characters were tested as hex digits above, so stoi cannot throw here.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// application/x-www-form-urlencoded
std::string FormField(const std::string& body, const std::string& name) {
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        // The body is split first and decoded after, so an encoded '&' or '=' inside a password
        // does not cut it short. The first field of the name wins; a missing field and an empty
        // one both give an empty text.
        if (equals != std::string::npos && Unescaped(pair.substr(0, equals)) == name)
            return Unescaped(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

// Takes "a=1; qm_session=T" apart at the semicolons and returns T as it was sent, without
// decoding; empty when there is no such cookie.
std::string CookieValue(const std::string& header, const std::string& name) {
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(start, end - start);
        pair.erase(0, pair.find_first_not_of(' '));
        // The '=' is part of the comparison, so a cookie whose name merely begins with this one
        // does not match.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// Relies on the numeric order of WebRole: a role may do whatever a lower one may. A new role must
// be placed in the enum by its rights.
bool Allows(WebRole role, WebRole needed) {
    return static_cast<int>(role) >= static_cast<int>(needed);
}

std::string Who(const std::string& user, const std::string& client) { return user + "@" + client; }

}  // namespace

const char* RoleName(WebRole role) {
    switch (role) {
        case WebRole::View: return "view";
        case WebRole::Operator: return "operator";
        case WebRole::Admin: return "admin";
    }
    return "view";
}

WebApi::WebApi(CoreView& modules, SegmentSetup& setup, const WebConfig& config, Options options)
    : modules_(modules), setup_(setup), options_(options), config_(config) {}

void WebApi::Configure(const WebConfig& config) {
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        const int port = config_.port;
        config_ = config;
        // A configuration with port 0 does not name the real port, so the one known so far stays:
        // HostAllowed compares the Host header with it.
        if (config.port == 0) config_.port = port;
    }
    // Called after the block has ended: the session store locks its own mutex, and the two are not
    // held together.
    sessions_.KeepOnly(config.users);
}

void WebApi::SetListenPort(int port) {
    std::lock_guard<std::mutex> lock(configMutex_);
    config_.port = port;
}

// Each counter is loaded by itself, so under load the four may belong to slightly different
// moments.
std::vector<std::pair<std::string, std::uint64_t>> WebApi::Counts() const {
    return {{"requests", requests_.load()},
            {"refused", refused_.load()},
            {"commands", commands_.load()},
            {"logins", logins_.load()}};
}

// Counts the refusal and builds the error answer, whether or not a line is logged. Only POSTs are
// logged, under `who` when the caller is known and otherwise under the client's address.
HttpResponse WebApi::Refuse(const HttpRequest& request, int status, const std::string& error,
                            const std::string& who) {
    refused_++;
    if (request.method == "POST") {
        // A flood of refused requests must not flood the log.
        std::string line = "web: refused POST " + Printable(request.path) + " from " +
                           (who.empty() ? request.client : who) + ": " + std::to_string(status) +
                           " " + error;
        {
            std::lock_guard<std::mutex> lock(refusalMutex_);
            const auto now = std::chrono::steady_clock::now();
            // At most one line a second: of five refusals in quick succession the first is logged
            // and four are counted, and the next POST refused after that second adds "(4 more
            // refused since the last line)". An emptied line marks one that is left out.
            if (now - lastRefusalLine_ < std::chrono::seconds(1)) {
                ++refusalsLeftOut_;
                line.clear();
            } else {
                if (refusalsLeftOut_ > 0)
                    line += " (" + std::to_string(refusalsLeftOut_) +
                            " more refused since the last line)";
                lastRefusalLine_ = now;
                refusalsLeftOut_ = 0;
            }
        }
        // Written after refusalMutex_ is released, so slow log output does not hold up other
        // refusals.
        if (!line.empty()) LogLine(LogLevel::Notice, line);
    }
    return Error(status, error);
}

// Without a users file (loopback only) the page must be asked for by its
// loopback name: a foreign site that points its own name at 127.0.0.1 is
// no way in.
bool WebApi::HostAllowed(const HttpRequest& request) const {
    std::lock_guard<std::mutex> lock(configMutex_);
    if (!config_.usersFile.empty()) return true;
    const std::string host = request.Header("host");
    // "localhost:8080" splits into the name and "8080". Without a colon the whole text is the name
    // and the port is empty, which equals no port number, so a Host without a port is refused.
    const std::size_t colon = host.rfind(':');
    const std::string name = host.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : host.substr(colon + 1);
    // The test for a dotted address is needed beside the prefix, since a DNS name can begin with
    // "127." as well.
    const bool loopbackName =
        name == "localhost" || (hostnet::isDottedIpv4(name) && name.compare(0, 4, "127.") == 0);
    return loopbackName && port == std::to_string(config_.port);
}

bool WebApi::OriginMatches(const HttpRequest& request) const {
    const std::string host = request.Header("host");
    const std::string origin = request.Header("origin");
    return !host.empty() && origin == std::string(request.tls ? "https://" : "http://") + host;
}

std::optional<WebApi::Caller> WebApi::SessionOf(const HttpRequest& request) {
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        // Without a users file there is nobody to log in: each request acts as "local" with the
        // role admin, and no cookie is looked at.
        if (config_.usersFile.empty()) return Caller{"local", WebRole::Admin};
    }
    const std::string token = CookieValue(request.Header("cookie"), kCookie);
    if (token.empty()) return std::nullopt;
    const std::optional<Session> session = sessions_.Find(token, SessionStore::Clock::now());
    if (!session) return std::nullopt;
    return Caller{session->user, session->role};
}

HttpResponse WebApi::Handle(const HttpRequest& request) {
    requests_++;
    if (!HostAllowed(request)) return Refuse(request, 421, "the page is served as localhost only");
    // HEAD takes the same way as GET, and its answer is built with the body.
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (!get && request.method != "POST")
        return Refuse(request, 405, "only GET and POST are served");

    if (get) {
        // Served before any session is asked for, as the page must load before someone can log in.
        // Whatever FindAsset knows is therefore readable without a login.
        if (const WebAsset* asset = FindAsset(request.path)) {
            HttpResponse response;
            response.contentType = asset->contentType;
            // Copied by size, so an asset may contain zero bytes.
            response.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
            return response;
        }
    }
    // Every request that may change something comes from the page itself.
    if (!get && !OriginMatches(request))
        return Refuse(request, 403, "the request's Origin is not this page's");
    // These three paths stand before the session check because they must work without one: the
    // page asks /api/session to learn whether a login is needed at all.
    if (request.path == "/login") return get ? Error(405, "log in with POST") : Login(request);
    if (request.path == "/logout") return get ? Error(405, "log out with POST") : Logout(request);
    if (request.path == "/api/session") return SessionInfo(request);

    const std::optional<Caller> caller = SessionOf(request);
    // The path is judged before the session, so an unknown one gives 404 even to a caller who is
    // not logged in. rfind with position 0 tests for a prefix. A new API path has to be added here
    // too, or it ends in the 404 below.
    const bool known = request.path == "/events" || request.path == "/api/modules" ||
                       request.path.rfind("/api/modules/", 0) == 0 || request.path == "/api/scan" ||
                       request.path == "/api/assign";
    if (!known) return Error(404, "no such page");
    if (!caller) return Refuse(request, 401, "log in first");
    const std::string who = Who(caller->user, request.client);

    if (request.path == "/events") {
        if (!get) return Error(405, "the events are read with GET");
        HttpResponse response;
        response.eventStream = true;
        response.lastEventId = request.Header("last-event-id");
        return response;
    }
    if (request.path == "/api/modules") {
        if (!get) return Error(405, "the modules are read with GET");
        return ModuleList("");
    }
    if (request.path == "/api/scan" || request.path == "/api/assign") {
        if (get) return Error(405, "use POST");
        // From here on the path decides the role: events and module data need only a session,
        // commands need operator, and address work needs admin.
        if (!Allows(caller->role, WebRole::Admin))
            return Refuse(request, 403, "finding and assigning addresses needs the role admin",
                          who);
        return request.path == "/api/scan" ? Scan(request, *caller) : Assign(request, *caller);
    }
    // /api/modules/NAME[/LEVELS...]
    const std::string rest = request.path.substr(std::string("/api/modules/").size());
    // "/api/modules/m1/do/set" leaves "m1/do/set": the module is "m1" and the command "do/set".
    // Without a slash, substr takes the whole rest as the name.
    const std::size_t slash = rest.find('/');
    const std::string module = rest.substr(0, slash);
    const std::vector<ModuleConfig> all = modules_.Modules();
    if (std::none_of(all.begin(), all.end(),
                     [&](const ModuleConfig& m) { return m.name == module; }))
        return Error(404, "no module of that name");
    if (get) {
        // A single slash after the name is accepted, so "m1/" reads the same as "m1".
        if (slash != std::string::npos && slash + 1 != rest.size())
            return Error(405, "commands are sent with POST");
        return ModuleList(module);
    }
    if (slash == std::string::npos || slash + 1 == rest.size())
        return Error(404, "a command names its output: /api/modules/NAME/do/set");
    if (!Allows(caller->role, WebRole::Operator))
        return Refuse(request, 403, "commands need the role operator or admin", who);
    return Command(request, *caller, module, rest.substr(slash + 1));
}

HttpResponse WebApi::SessionInfo(const HttpRequest& request) {
    bool users = false;
    {
        // The block ends before SessionOf is called, because that locks configMutex_ too and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(configMutex_);
        users = !config_.usersFile.empty();
    }
    const std::optional<Caller> caller = SessionOf(request);
    return Json(
        200, {{"login", users},
              {"user", caller ? nlohmann::json(caller->user) : nlohmann::json(nullptr)},
              {"role", caller ? nlohmann::json(RoleName(caller->role)) : nlohmann::json(nullptr)}});
}

HttpResponse WebApi::Login(const HttpRequest& request) {
    WebUser user;
    bool known = false;
    {
        // The user is copied under the lock, so the slow password hash below runs without it and a
        // configuration change meanwhile does not touch the copy.
        std::lock_guard<std::mutex> lock(configMutex_);
        if (config_.usersFile.empty()) return Error(404, "no users file: the page needs no login");
        const std::string name = FormField(request.body, "user");
        for (const WebUser& u : config_.users)
            if (u.name == name) {
                user = u;
                known = true;
            }
        // Kept for the log line only.
        if (!known) user.name = name;
    }
    int retryAfter = 0;
    // Asked before the password is hashed, since hashing is costly by design. Each attempt uses up
    // a token, the successful ones too.
    if (!limiter_.Allow(request.client, SessionStore::Clock::now(), retryAfter)) {
        HttpResponse refused = Refuse(request, 429, "too many login attempts: wait a little");
        refused.headers.emplace_back("Retry-After", std::to_string(retryAfter));
        return refused;
    }
    const bool good = PasswordMatches(FormField(request.body, "password"), known ? user.hash : "");
    const std::string who = Who(LoggableName(user.name), request.client);
    // A wrong password and an unknown name get the same answer, so it does not tell which of the
    // two was wrong.
    if (!good || !known) {
        LogLine(LogLevel::Notice, "web: " + who + ": login refused");
        // Counted here because this refusal writes its own log line and does not pass through
        // Refuse; the limiter bounds how many such lines one client can cause.
        refused_++;
        return Error(401, "wrong user name or password");
    }
    logins_++;
    const std::string token = sessions_.Create(user, SessionStore::Clock::now());
    LogLine(LogLevel::Notice, "web: " + who + ": logged in as " + RoleName(user.role));
    HttpResponse response = Json(200, {{"user", user.name}, {"role", RoleName(user.role)}});
    // Max-Age equals the lifetime in the session store, 8 hours or 28800 s, so browser and server
    // forget the session together. HttpOnly keeps the token from the page's scripts, and
    // SameSite=Strict keeps the browser from sending it with requests that other sites start.
    std::string cookie = std::string(kCookie) + "=" + token +
                         "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                         std::to_string(std::chrono::seconds(kSessionLifetime).count());
    // Only with TLS, as a browser may reject a Secure cookie that arrives over plain HTTP.
    if (request.tls) cookie += "; Secure";
    response.headers.emplace_back("Set-Cookie", cookie);
    return response;
}

HttpResponse WebApi::Logout(const HttpRequest& request) {
    // Looked up before the session is removed, or the log line could not name the user. Without a
    // session the answer is still 200 and the cookie is cleared all the same.
    const std::optional<Caller> caller = SessionOf(request);
    const std::string token = CookieValue(request.Header("cookie"), kCookie);
    if (!token.empty()) sessions_.Remove(token);
    if (caller)
        LogLine(LogLevel::Notice, "web: " + Who(caller->user, request.client) + ": logged out");
    HttpResponse response = Json(200, {{"user", nullptr}});
    // Max-Age=0 makes the browser drop its cookie; name and path must be those used at login, or
    // it would keep the old one.
    response.headers.emplace_back(
        "Set-Cookie", std::string(kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                          (request.tls ? "; Secure" : ""));
    return response;
}

HttpResponse WebApi::ModuleList(const std::string& only) {
    nlohmann::json list = nlohmann::json::array();
    for (const ModuleConfig& module : modules_.Modules()) {
        if (!only.empty() && module.name != only) continue;
        ModuleState state;
        if (!modules_.Latest(module.name, state)) continue;
        // With a name given, the answer is that module's bare object; without one it is a list
        // under "modules".
        if (!only.empty()) return Json(200, ModuleJson(module, state));
        list.push_back(ModuleJson(module, state));
    }
    return Json(200, {{"modules", list}});
}

HttpResponse WebApi::Command(const HttpRequest& request, const Caller& caller,
                             const std::string& module, const std::string& rest) {
    commands_++;
    const std::string who = Who(caller.user, request.client);
    // Shared with the callback, which may run after this function has given up waiting and
    // returned: the promise must live until then. The callback may run only once, as a second
    // set_value would throw.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    std::future<CommandAnswer> future = answer->get_future();
    CommandRequest command;
    command.module = module;
    command.command = rest;
    command.payload = request.body;
    command.origin = "web " + who;
    modules_.Submit(std::move(command), [answer](const CommandAnswer& a) { answer->set_value(a); });
    const std::string what = module + " " + Printable(rest, 32);
    // Giving up here does not take the command back: it may still be carried out after the 504,
    // and its late answer goes into a promise that nobody reads.
    if (future.wait_for(options_.answerWait) != std::future_status::ready) {
        LogLine(LogLevel::Warning, "web: " + who + ": " + what + ": no answer within " +
                                       std::to_string(options_.answerWait.count() / 1000) + " s");
        return Error(504, "the module has not answered yet");
    }
    const CommandAnswer a = future.get();
    LogLine(LogLevel::Notice,
            "web: " + who + ": " + what + (a.value ? " " + std::to_string(*a.value) : "") + ": " +
                (a.code ? std::to_string(*a.code) + " " + ResultName(*a.code) : "not carried out") +
                (a.error.empty() ? "" : " (" + Printable(a.error, 200) + ")"));
    HttpResponse response;
    // The HTTP status tells whether the command got through, not whether the module accepted it:
    // no code at all gives 503, a bad argument 400, and other codes, failures included, 200 with
    // the code in the body.
    response.status = !a.code ? 503 : *a.code == kBadArgument ? 400 : 200;
    response.body = ResultPayload(a.command, a.value, a.code, a.error);
    return response;
}

HttpResponse WebApi::Scan(const HttpRequest& request, const Caller& caller) {
    std::string problem;
    const std::vector<hostnet::FoundModule> found = setup_.Scan(problem);
    const std::vector<ModuleConfig> configured = modules_.Modules();
    nlohmann::json list = nlohmann::json::array();
    for (const hostnet::FoundModule& module : found) {
        // A module that is not in the configuration keeps the null name and the kind "unknown".
        nlohmann::json entry = {{"mac", module.mac},
                                {"ip", module.ip},
                                {"notes", module.notes},
                                {"name", nullptr},
                                {"kind", "unknown"}};
        // A configured module of that hardware address (or, without one, that address).
        for (const ModuleConfig& c : configured) {
            // The hardware address decides where the configuration has one, so a configured module
            // is recognised even at another IP address. The IP address counts only for entries
            // without a hardware address, and the first match wins.
            if (c.mac == module.mac || (c.mac.empty() && c.ip == module.ip)) {
                const nlohmann::json description = ModuleDescription(c);
                entry["name"] = c.name;
                entry["kind"] = description["kind"];
                break;
            }
        }
        list.push_back(entry);
    }
    LogLine(LogLevel::Notice, "web: " + Who(caller.user, request.client) +
                                  ": scan: " + std::to_string(found.size()) + " modules" +
                                  (problem.empty() ? "" : " (" + problem + ")"));
    // A problem makes the scan fail only when nothing was found; with some modules found the
    // answer is 200 and the problem appears in the log alone.
    if (!problem.empty() && found.empty())
        return Json(502, {{"error", problem}, {"modules", list}});
    return Json(200, {{"modules", list}});
}

HttpResponse WebApi::Assign(const HttpRequest& request, const Caller& caller) {
    // With exceptions switched off, a body that is not JSON gives a discarded value, which the
    // next line turns into a 400.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return Error(400, "the body must be a JSON object {\"mac\": ..., \"ip\": ...}");
    const auto mac = body.find("mac"), ip = body.find("ip");
    // The order matters: both iterators are compared with end() before they are dereferenced.
    if (mac == body.end() || ip == body.end() || !mac->is_string() || !ip->is_string())
        return Error(400, "\"mac\" and \"ip\" must be texts");
    const std::string macText = mac->get<std::string>(), ipText = ip->get<std::string>();
    const AssignOutcome outcome = setup_.Assign(macText, ipText);
    const bool plain =
        macText.size() <= 17 && ipText.size() <= 15 &&
        std::all_of(macText.begin(), macText.end(),
                    [](unsigned char c) { return std::isxdigit(c) || c == '-' || c == ':'; }) &&
        std::all_of(ipText.begin(), ipText.end(),
                    [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    LogLine(LogLevel::Notice,
            "web: " + Who(caller.user, request.client) + ": assign " +
                (plain ? macText + " " + ipText : std::string("(texts that are no addresses)")) +
                ": " +
                (outcome.code ? std::to_string(*outcome.code) + " " + ResultName(*outcome.code)
                              : "refused") +
                (outcome.error.empty() ? "" : " (" + outcome.error + ")"));
    nlohmann::json answer = {{"mac", macText}, {"ip", ipText}};
    answer["code"] = outcome.code ? nlohmann::json(*outcome.code) : nlohmann::json(nullptr);
    answer["name"] =
        outcome.code ? nlohmann::json(ResultName(*outcome.code)) : nlohmann::json(nullptr);
    if (!outcome.error.empty()) answer["error"] = outcome.error;
    // No code means that the assignment was refused without a result, which gives 409; code 0
    // gives 200, and another code is a failed attempt and gives 502.
    const int status = !outcome.code ? 409 : *outcome.code == 0 ? 200 : 502;
    return Json(status, answer);
}

}  // namespace qmgw
