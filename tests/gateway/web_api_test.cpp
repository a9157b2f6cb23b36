// The web API's rules without a network: who may do what, what a foreign
// page may not do, the login and its limit, and the answers of commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web/password_hash.h"
#include "web/web_api.h"
#include "web_fakes.h"

namespace {

using qmgw::HttpRequest;
using qmgw::HttpResponse;
using qmgw::WebApi;
using qmgw::WebRole;

// Builds HttpRequest values by hand, passes them straight to WebApi::Handle, and checks the
// status, headers and body that come back. The fakes behind the API record what got through:
// commands land in modules_.submitted and assignments in segment_.assigned, so a refused request
// can be shown to have reached neither. The fixture configures three users, one per role; LogIn
// posts the login form and returns the cookie pair, which Request then attaches to later requests.
// The last test runs without users, where the Host header alone decides.
const char kHost[] = "10.77.0.1:8080";
// Has to agree with kHost in host and port and with plain HTTP in scheme. Request sends it with
// each POST, and a POST whose Origin differs is answered 403.
const char kOrigin[] = "http://10.77.0.1:8080";

// The hashes are function-local statics, so each password is hashed once per process and later
// calls return the same text. Two tests rely on that: the reload test needs the admin's entry to
// stay identical, and the log test searches for the very hash that the API was configured with.
qmgw::WebConfig UsersConfig() {
    static const std::string viewHash = qmgw::HashPassword("view pass");
    static const std::string operatorHash = qmgw::HashPassword("operator pass");
    static const std::string adminHash = qmgw::HashPassword("admin pass");
    qmgw::WebConfig config;
    config.listenAddress = "10.77.0.1";
    config.usersFile = "/etc/qm-gateway/users";
    // The order matters: the tests reach the operator as users[1].
    config.users = {{"viewer", WebRole::View, viewHash},
                    {"op", WebRole::Operator, operatorHash},
                    {"adm", WebRole::Admin, adminHash}};
    return config;
}

// Compares names exactly, case included, and returns the first match. A missing header gives an
// empty string, the same as a header with an empty value.
std::string Header(const HttpResponse& response, const std::string& name) {
    for (const auto& header : response.headers)
        if (header.first == name) return header.second;
    return {};
}

class WebApiTest : public ::testing::Test {
  protected:
    // api_ was already built with the fakes when this runs, so the plant is added behind it and
    // seen when a request asks for the modules.
    void SetUp() override { webtest::AddPlant(modules_); }

    // The defaults describe a page of the gateway's own: the right Host, a matching Origin on
    // POST, and the client 10.77.0.5. A test then spoils one thing at a time, so a refusal can be
    // traced to that one change.
    HttpRequest Request(const std::string& method, const std::string& path,
                        const std::string& cookie = "", const std::string& body = "",
                        const std::string& client = "10.77.0.5") {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.client = client;
        // Request header names are lower case here, and tests that change or erase a header must
        // use the same spelling.
        request.headers["host"] = kHost;
        if (method == "POST") request.headers["origin"] = kOrigin;
        // An unrelated cookie comes first, so the API has to find its session among several pairs
        // and not just at the start of the header. Without a cookie argument the header is left
        // out altogether.
        if (!cookie.empty()) request.headers["cookie"] = "other=1; " + cookie;
        request.body = body;
        return request;
    }
    // The cookie of a new session of `user`.
    std::string LogIn(const std::string& user, const std::string& password) {
        // The password goes into the form body as given, so callers encode it themselves: a space
        // is written as + or %20.
        const HttpResponse response =
            api_.Handle(Request("POST", "/login", "", "user=" + user + "&password=" + password));
        EXPECT_EQ(response.status, 200) << response.body;
        const std::string cookie = Header(response, "Set-Cookie");
        // Keeps the name=value pair and drops the attributes, as a browser does when it sends a
        // cookie back: "qm_session=ab; HttpOnly" becomes "qm_session=ab". After a refused login
        // the result is empty, and requests made with it carry no session.
        return cookie.substr(0, cookie.find(';'));
    }

    // The fakes are declared before api_ because its initialiser uses them, and members are
    // destroyed in reverse order, so they also outlive it. Each test gets a new fixture, so
    // sessions and counted login failures do not carry over.
    webtest::FakeModules modules_;
    webtest::FakeSegment segment_;
    WebApi api_{modules_, segment_, UsersConfig()};
};

TEST_F(WebApiTest, EveryRequestNeedsItsSessionRoleAndOrigin) {
    // The three logins use both encodings of a space, + and %20, against passwords that were
    // hashed with a real space.
    const std::string viewer = LogIn("viewer", "view+pass");
    const std::string op = LogIn("op", "operator%20pass");
    const std::string admin = LogIn("adm", "admin+pass");
    struct Case {
        const char* name;
        HttpRequest request;
        int status;
        // This is a running total, not a count per case, since submitted is not cleared between
        // cases. It stays 0 through the refusals, becomes 1 at "operator commands", and is still 1
        // after the scan, which is no module command. A new case placed after an accepted command
        // must count that command too.
        std::size_t commands;  // commands the core got
    };
    // These three requests carry the admin's session and a valid command, so nothing but the
    // Origin can be the cause of their 403.
    HttpRequest foreign = Request("POST", "/api/modules/boiler/do/set", admin, "1");
    foreign.headers["origin"] = "http://evil.example";
    HttpRequest noOrigin = Request("POST", "/api/modules/boiler/do/set", admin, "1");
    noOrigin.headers.erase("origin");
    HttpRequest otherScheme = Request("POST", "/api/modules/boiler/do/set", admin, "1");
    otherScheme.headers["origin"] = "https://10.77.0.1:8080";
    const Case cases[] = {
        {"no session: read", Request("GET", "/api/modules"), 401, 0},
        {"no session: events", Request("GET", "/events"), 401, 0},
        {"no session: command", Request("POST", "/api/modules/boiler/do/set", "", "1"), 401, 0},
        {"unknown session", Request("GET", "/api/modules", "qm_session=00ff"), 401, 0},
        {"foreign origin", foreign, 403, 0},
        {"no origin", noOrigin, 403, 0},
        {"origin of another scheme", otherScheme, 403, 0},
        {"view may not command", Request("POST", "/api/modules/boiler/do/set", viewer, "1"), 403,
         0},
        {"operator may not scan", Request("POST", "/api/scan", op), 403, 0},
        {"operator may not assign",
         Request("POST", "/api/assign", op, R"({"mac":"02-11-22-33-44-01","ip":"10.77.0.60"})"),
         403, 0},
        {"unknown module", Request("POST", "/api/modules/nosuch/do/set", op, "1"), 404, 0},
        {"module without a command", Request("POST", "/api/modules/boiler", op, "1"), 404, 0},
        {"a GET never commands", Request("GET", "/api/modules/boiler/do/set", admin), 405, 0},
        {"other methods", Request("PUT", "/api/modules/boiler/do/set", admin, "1"), 405, 0},
        {"unknown page", Request("GET", "/api/nothing", admin), 404, 0},
        {"bad JSON", Request("POST", "/api/assign", admin, "{\"mac\": "), 400, 0},
        {"JSON that is no object", Request("POST", "/api/assign", admin, "[1]"), 400, 0},
        {"JSON without texts", Request("POST", "/api/assign", admin, R"({"mac": 1, "ip": "x"})"),
         400, 0},
        {"view reads", Request("GET", "/api/modules", viewer), 200, 0},
        {"view opens the events", Request("GET", "/events", viewer), 200, 0},
        {"operator commands", Request("POST", "/api/modules/boiler/do/set", op, "1"), 200, 1},
        {"admin scans", Request("POST", "/api/scan", admin), 200, 1},
    };
    for (const Case& c : cases) {
        const HttpResponse response = api_.Handle(c.request);
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
        EXPECT_EQ(modules_.submitted.size(), c.commands) << c.name;
        EXPECT_TRUE(segment_.assigned.empty()) << c.name;
        // With the third argument false, parse reports bad JSON as a discarded value and does not
        // throw. The condition therefore fails for a body that is not JSON, refusals included,
        // unless the response opens an event stream.
        EXPECT_FALSE(nlohmann::json::parse(response.body, nullptr, false).is_discarded() &&
                     !response.eventStream)
            << c.name << ": not JSON: " << response.body;
    }
    ASSERT_EQ(modules_.submitted.size(), 1u);
    EXPECT_EQ(modules_.submitted[0].module, "boiler");
    EXPECT_EQ(modules_.submitted[0].command, "do/set");
    EXPECT_EQ(modules_.submitted[0].payload, "1");
    // The origin handed to the core names the user and the client address, which lets a command be
    // traced to who sent it.
    EXPECT_EQ(modules_.submitted[0].origin, "web op@10.77.0.5");
}

// The request stays the same and the fake's answer changes, which shows how an answer becomes a
// status. A result code without an error text gives 200 even when it is a failure such as -101;
// the bad argument with its text gives 400; an answer with no code at all gives 503 and a null
// name.
TEST_F(WebApiTest, CommandsAnswerAsOnMqtt) {
    const std::string op = LogIn("op", "operator+pass");
    struct Case {
        std::optional<int> code;
        std::string error;
        int status;
        const char* name;
    } cases[] = {
        {0, "", 200, "\"RC_OK\""},
        {-101, "", 200, "\"RC_CONNECT_TIMEOUT\""},
        {-1005, "unknown analog output channel '5' (channels 1-4)", 400, "\"RC_BAD_ARGUMENT\""},
        {std::nullopt, "module busy: 16 commands wait", 503, "\"name\":null"},
    };
    for (const Case& c : cases) {
        // The command is left empty because FakeModules::Submit fills it in from the request. That
        // is why the reply can be checked for ao/5/set below.
        modules_.answer = {"", 7, c.code, c.error};
        const HttpResponse response =
            api_.Handle(Request("POST", "/api/modules/valves/ao/5/set", op, "7"));
        EXPECT_EQ(response.status, c.status) << response.body;
        const auto json = nlohmann::json::parse(response.body);
        EXPECT_EQ(json["command"], "ao/5/set");
        // Searches the raw body because the expected piece is a quoted name in three cases and a
        // bare null in the fourth.
        EXPECT_NE(response.body.find(c.name), std::string::npos) << response.body;
        if (!c.error.empty()) {
            EXPECT_EQ(json["error"], c.error);
        }
    }
}

TEST_F(WebApiTest, LoginGivesAStrictCookieAndNeverLogsSecrets) {
    // Capture has to start before the first login and end after the logout, since the log lines
    // checked below come from all the requests in between.
    testing::internal::CaptureStderr();
    const HttpResponse wrong =
        api_.Handle(Request("POST", "/login", "", "user=op&password=operator+pas"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(Header(wrong, "Set-Cookie").empty());
    const HttpResponse unknown =
        api_.Handle(Request("POST", "/login", "", "user=nobody&password=operator+pass"));
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);  // an unknown name is told apart from nothing

    const HttpResponse good =
        api_.Handle(Request("POST", "/login", "", "user=op&password=operator+pass"));
    ASSERT_EQ(good.status, 200);
    const std::string cookie = Header(good, "Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; Max-Age="), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;  // not without TLS
    const std::string session = cookie.substr(0, cookie.find(';'));
    // The value after the = is 64 characters long.
    EXPECT_EQ(session.size(), std::string("qm_session=").size() + 64);
    // The answer is not looked at here; the request is made for its log line, which is checked
    // below.
    api_.Handle(Request("POST", "/api/modules/boiler/do/set", session, "1"));
    EXPECT_EQ(api_.Handle(Request("POST", "/logout", session)).status, 200);
    // The same cookie text is sent again after the logout, so the 401 shows that the session ended
    // on the server and not just in the browser.
    EXPECT_EQ(api_.Handle(Request("GET", "/api/modules", session)).status, 401);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("op@10.77.0.5: logged in"), std::string::npos) << log;
    EXPECT_NE(log.find("op@10.77.0.5: boiler do/set 1: 0 RC_OK"), std::string::npos) << log;
    EXPECT_NE(log.find("login refused"), std::string::npos) << log;
    // Covers the password both decoded and as sent, the mistyped one, the session value without
    // its cookie name, and the stored hash. A mistyped password counts because it is often one
    // letter from the real one.
    for (const std::string& secret :
         {std::string("operator pass"), std::string("operator+pass"), std::string("operator+pas"),
          session.substr(session.find('=') + 1), UsersConfig().users[1].hash})
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds a secret: " << log;

    // The Origin changes to https together with the flag, since its scheme has to fit the
    // connection: the table of cases above shows an https origin refused over plain HTTP.
    HttpRequest tls = Request("POST", "/login", "", "user=op&password=operator+pass");
    tls.tls = true;
    tls.headers["origin"] = "https://10.77.0.1:8080";
    EXPECT_NE(Header(api_.Handle(tls), "Set-Cookie").find("; Secure"), std::string::npos);
    // A foreign page cannot log its visitor in either.
    HttpRequest foreign = Request("POST", "/login", "", "user=op&password=operator+pass");
    foreign.headers["origin"] = "http://evil.example";
    EXPECT_EQ(api_.Handle(foreign).status, 403);
}

// Both paths contain a line feed, one with a session and one without. In the log the line feed
// must come out as a question mark, so "do/set\nqm-gateway: forged" reads "do/set?qm-gateway:
// forged" and stays on one line.
TEST_F(WebApiTest, ARequestCannotWriteLinesIntoTheLog) {
    const std::string op = LogIn("op", "operator+pass");
    testing::internal::CaptureStderr();
    api_.Handle(Request("POST", "/api/modules/boiler/do/set\nqm-gateway: forged", op, "1"));
    api_.Handle(Request("POST", "/nothing\nqm-gateway: forged too", "", "1"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("\nqm-gateway: forged"), std::string::npos) << log;
    EXPECT_NE(log.find("do/set?qm-gateway: forged"), std::string::npos) << log;
}

TEST_F(WebApiTest, LoginsAreLimitedPerClient) {
    // Five failures are still answered 401 each; the sixth attempt from that address gets 429
    // although its password is right.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api_.Handle(Request("POST", "/login", "", "user=op&password=x")).status, 401);
    // Even the right password waits now; another client does not.
    const HttpResponse limited =
        api_.Handle(Request("POST", "/login", "", "user=op&password=operator+pass"));
    EXPECT_EQ(limited.status, 429);
    // std::stoi throws on an empty text, so a missing Retry-After also fails the test.
    EXPECT_GE(std::stoi(Header(limited, "Retry-After")), 1);
    EXPECT_EQ(
        api_.Handle(Request("POST", "/login", "", "user=op&password=operator+pass", "10.77.0.6"))
            .status,
        200);
}

TEST_F(WebApiTest, AReloadEndsTheSessionsOfChangedUsers) {
    const std::string op = LogIn("op", "operator+pass");
    const std::string admin = LogIn("adm", "admin+pass");
    qmgw::WebConfig config = UsersConfig();
    config.users[1].role = WebRole::View;  // op is demoted
    api_.Configure(config);
    // The View role may read this path, so a session that had merely been lowered would get 200.
    // The 401 shows that the session itself is gone. The admin's entry did not change, and that
    // session goes on.
    EXPECT_EQ(api_.Handle(Request("GET", "/api/modules", op)).status, 401);
    EXPECT_EQ(api_.Handle(Request("GET", "/api/modules", admin)).status, 200);
}

TEST_F(WebApiTest, AssignmentGoesToTheSegmentWithBothAddresses) {
    const std::string admin = LogIn("adm", "admin+pass");
    const HttpResponse response = api_.Handle(Request(
        "POST", "/api/assign", admin, R"({"mac": "02-11-22-33-44-02", "ip": "10.77.0.60"})"));
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(nlohmann::json::parse(response.body)["name"], "RC_OK");
    // FakeSegment joins the two addresses with a space, so this checks their order as well as the
    // single call.
    EXPECT_EQ(segment_.assigned, std::vector<std::string>{"02-11-22-33-44-02 10.77.0.60"});
}

TEST(WebApiWithoutUsers, OnlyTheLoopbackNamesReachIt) {
    webtest::FakeModules modules;
    webtest::AddPlant(modules);
    webtest::FakeSegment segment;
    qmgw::WebConfig config;  // 127.0.0.1:8080, no users file
    WebApi api(modules, segment, config);
    for (const auto& host : {"127.0.0.1:8080", "localhost:8080"}) {
        HttpRequest request;
        request.method = "GET";
        request.path = "/api/modules";
        request.headers["host"] = host;
        EXPECT_EQ(api.Handle(request).status, 200) << host;
    }
    // A foreign name pointed at 127.0.0.1 (DNS rebinding) gets nothing.
    for (const auto& host : {"evil.example:8080", "127.0.0.1:8081", ""}) {
        HttpRequest request;
        request.method = "GET";
        request.path = "/api/modules";
        request.headers["host"] = host;
        EXPECT_EQ(api.Handle(request).status, 421) << host;
    }
}

}  // namespace
