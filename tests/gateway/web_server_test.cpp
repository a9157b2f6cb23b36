// The web face over real sockets on loopback: the page and its policy, the
// limits that guard the server (body size, clients that stop sending), and
// the event stream (whole state, changes gathered per quarter second,
// resuming by Last-Event-ID).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/reading_kinds.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/web_api.h"
#include "web_fakes.h"

namespace {

using namespace std::chrono_literals;

// A client socket on 127.0.0.1:port.
class Client {
  public:
    // A failed connect does not throw; it leaves connected_ false for the test to check.
    explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. The ASSERT leaves this method only, so the calling test
    // runs on after a failed send.
    void Send(const std::string& text) {
        ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // Reads until `until` appears (or the peer closes, or the time is up).
    std::string ReadUntil(const std::string& until, std::chrono::milliseconds limit) {
        // The deadline is fixed once and each poll waits for what is left of it, so a server that
        // sends a little at a time cannot stretch the limit.
        const auto end = std::chrono::steady_clock::now() + limit;
        // Searches all that has been received since the last clear, so a text that arrived earlier
        // ends the wait at once. Clear received() first to wait for a new occurrence.
        while (received_.find(until) == std::string::npos && !closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // Running out of time leaves closed_ false, which lets tests tell a silent server from
            // one that hung up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[65536];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed.
            if (n <= 0)
                closed_ = true;
            else
                received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }
    std::string& received() { return received_; }

  private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class WebServerTest : public ::testing::Test {
  protected:
    // The order matters: the hub runs before the server can accept a client, and the port is known
    // only once Start has bound it.
    void SetUp() override {
        webtest::AddPlant(modules_);
        config_.port = 0;  // the system's choice
        qmgw::HttpServer::Limits limits;
        // One second keeps the test of the stalled client short.
        limits.idleSeconds = 1;
        server_ = std::make_unique<qmgw::HttpServer>(
            [this](const qmgw::HttpRequest& r) { return api_.Handle(r); }, hub_, limits);
        hub_.Start();
        std::string error;
        ASSERT_TRUE(server_->Start(config_, error)) << error;
        port_ = server_->Port();
        // The API compares the port in the Host header with its own. It was built with port 0, so
        // it has to learn the real one before the first request.
        api_.SetListenPort(port_);
    }
    void TearDown() override {
        // The reverse of SetUp: the server stops first, so no connection is still using the hub
        // when that stops.
        server_->Stop();
        hub_.Stop();
    }
    // extra holds whole header lines, each with its own CR LF; the last CR LF written here is the
    // blank line that ends the request.
    std::string Get(const std::string& path, const std::string& extra = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
               extra + "\r\n";
    }

    webtest::FakeModules modules_;
    webtest::FakeSegment segment_;
    qmgw::WebConfig config_;
    // Built without users, so the requests in these tests need no login. The lambda is there
    // because the port has to be set on a config inside a member initialiser.
    qmgw::WebApi api_{modules_, segment_, [] {
                          qmgw::WebConfig c;
                          c.port = 0;
                          return c;
                      }()};
    qmgw::EventHub hub_{modules_};
    std::unique_ptr<qmgw::HttpServer> server_;
    int port_ = 0;
};

TEST_F(WebServerTest, ThePageComesWithAStrictPolicyAndFitsItsBudget) {
    std::size_t total = 0;
    for (const char* path : {"/", "/app.js", "/app.css"}) {
        Client client(port_);
        ASSERT_TRUE(client.connected());
        client.Send(Get(path, "Connection: close\r\n"));
        // This asks for more line ends than close a header block, so reading normally runs on
        // until the server closes, as Connection: close requests. The reply then holds headers and
        // body, and both count towards the total.
        const std::string reply = client.ReadUntil("\r\n\r\n\r\n", 3000ms);
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << path << ": " << reply.substr(0, 200);
        EXPECT_NE(reply.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
                  std::string::npos)
            << path;
        EXPECT_NE(reply.find("X-Content-Type-Options: nosniff"), std::string::npos) << path;
        total += reply.size();
    }
    EXPECT_LE(total, 100u * 1024) << "the page's first load";
}

TEST_F(WebServerTest, AnOversizedBodyIsRefusedUnread) {
    Client client(port_);
    // Announces 1,000,000 bytes but sends 1,000. The 413 can come in time only if the server
    // decides from the announced length and does not wait for the rest.
    client.Send(
        "POST /api/modules/boiler/do/set HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000, '1'));
    const std::string reply = client.ReadUntil("}", 3000ms);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_TRUE(modules_.submitted.empty());
    // A chunked body that grows past the limit ends the connection.
    Client chunked(port_);
    chunked.Send("POST /api/assign HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                 "\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Each chunk is hexadecimal 400, that is 1024 bytes, so at most 6 KiB are sent. The short read
    // after each one notices a close, which ends the loop before the next Send would fail on a
    // dead connection.
    for (int i = 0; i < 6 && !chunked.closed(); ++i) {
        chunked.Send("400\r\n" + std::string(1024, 'x') + "\r\n");
        chunked.ReadUntil("HTTP/1.1", 100ms);
    }
    // The text is not expected to come, so this waits for the close or for the time limit.
    chunked.ReadUntil("never", 2000ms);
    EXPECT_TRUE(chunked.closed());
    EXPECT_EQ(chunked.received().find("200 OK"), std::string::npos) << chunked.received();
}

TEST_F(WebServerTest, AClientThatStopsSendingIsDroppedAndHoldsNoOneUp) {
    Client slow(port_);
    // The request breaks off inside the Host header, so the server has no complete request to
    // answer.
    slow.Send("GET /api/modules HTTP/1.1\r\nHost: 127.");  // and nothing more
    Client other(port_);
    // Sent while the slow connection is still open: the answer must not have to wait for it.
    other.Send(Get("/api/modules", "Connection: close\r\n"));
    EXPECT_NE(other.ReadUntil("\"modules\"", 2000ms).find("HTTP/1.1 200"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    slow.ReadUntil("never", 5000ms);
    EXPECT_TRUE(slow.closed());
    // The idle limit is one second; four leave room for a busy machine and still lie below the
    // five that ReadUntil would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(WebServerTest, EventsGiveTheStateThenGatheredChangesAndResume) {
    std::unique_ptr<qmgw::ModuleSink> sink = hub_.SinkFor(modules_.modules[0]);
    Client page(port_);
    page.Send(Get("/events"));
    // HTTP headers end in CR LF CR LF, which holds no two adjacent line feeds, so this waits for
    // the first blank line of the event stream itself.
    std::string seen = page.ReadUntil("\n\n", 2000ms);
    seen = page.ReadUntil("event: state", 2000ms);
    seen = page.ReadUntil("\n\n", 2000ms);
    ASSERT_NE(seen.find("text/event-stream"), std::string::npos) << seen;
    ASSERT_NE(seen.find("\"name\":\"boiler\""), std::string::npos) << seen;
    ASSERT_NE(seen.find("\"name\":\"valves\""), std::string::npos) << seen;
    // Drops the first state, so that the searches and counts below see only what the changes sent.
    page.received().clear();

    // Forty readings within a moment: at most one change event per quarter second.
    qmgw::ModuleState state;
    state.status = qmgw::ModuleStatus::Online;
    auto& ai = state.readings[static_cast<std::size_t>(qmgw::ReadingKind::AnalogInputs)];
    ai.valid = true;
    ai.count = 8;
    ai.time = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        // The steps are exactly 105 raw units: i = 38 gives 3990, which scales to 116.4, and i =
        // 39 gives 4095, which scales to 120.0. Seeing 120.0 therefore means that the last reading
        // arrived.
        ai.values[0] = 4095 * i / 39;  // the last: 120.0 °C
        // Must come before OnReading. That call is not given these values, so the hub can get them
        // only by asking modules_ for the latest state.
        modules_.Set("boiler", state);
        sink->OnReading(qmgw::Describe(qmgw::ReadingKind::AnalogInputs),
                        modules_.modules[0].polls[0], {}, ai.time);
        std::this_thread::sleep_for(10ms);
    }
    const std::string changes = page.ReadUntil("120.0", 1500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(changes.find("event: change"), std::string::npos) << changes;
    EXPECT_NE(changes.find("\"scaled\":[120.0"), std::string::npos) << changes;
    // One event per full 250 ms, plus one for the part that remains: if it took 620 ms, the bound
    // is 620 / 250 + 1 = 3. Sending each of the forty readings as its own event would go far over
    // it.
    EXPECT_LE(Count(changes, "event: change"),
              static_cast<std::size_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 250 + 1))
        << changes;
    const std::size_t at = changes.rfind("id: ");
    ASSERT_NE(at, std::string::npos);
    // Skips the four characters of "id: " and takes the rest of that line, as a browser does to
    // fill Last-Event-ID.
    const std::string lastId = changes.substr(at + 4, changes.find('\n', at) - at - 4);

    // Resuming from that id: no whole state, the next change only.
    Client again(port_);
    again.Send(Get("/events", "Last-Event-ID: " + lastId + "\r\n"));
    // Waits until the stream has begun before making the change; otherwise the change could come
    // before the client is connected.
    again.ReadUntil("retry:", 2000ms);
    modules_.Set("valves", state);
    hub_.SinkFor(modules_.modules[1])->OnStatus(qmgw::ModuleStatus::Online);
    const std::string resumed = again.ReadUntil("\"valves\"", 2000ms);
    EXPECT_EQ(resumed.find("event: state"), std::string::npos) << resumed;
    EXPECT_NE(resumed.find("event: change"), std::string::npos) << resumed;
    // An id of another run (or long gone) gets the whole state.
    Client stale(port_);
    stale.Send(Get("/events", "Last-Event-ID: 1-5\r\n"));
    EXPECT_NE(stale.ReadUntil("event: state", 2000ms).find("event: state"), std::string::npos);
}

}  // namespace

namespace {

// The page over TLS: the certificate and key of the configuration, the
// cookie marked Secure.
TEST(WebServerTls, ServesThePageWithTheConfiguredCertificate) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qm-web-tls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // The certificate is self-signed, and -nodes leaves the key without a passphrase, which nobody
    // could type in here.
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-subj /CN=127.0.0.1 -days 1 -keyout " +
        folder + "/key.pem -out " + folder + "/cert.pem >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
    webtest::FakeModules modules;
    webtest::AddPlant(modules);
    webtest::FakeSegment segment;
    qmgw::WebConfig config;
    config.port = 0;
    config.tlsCertFile = folder + "/cert.pem";
    config.tlsKeyFile = folder + "/key.pem";
    qmgw::WebApi api(modules, segment, config);
    qmgw::EventHub hub(modules);
    // The hub is not started, because the one request made here opens no event stream.
    qmgw::HttpServer server([&](const qmgw::HttpRequest& r) { return api.Handle(r); }, hub);
    std::string error;
    ASSERT_TRUE(server.Start(config, error)) << error;
    api.SetListenPort(server.Port());

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The self-signed certificate is its own authority, so trusting this file alone makes the
    // handshake succeed only if the server presents the configured certificate.
    ASSERT_EQ(SSL_CTX_load_verify_locations(context, config.tlsCertFile.c_str(), nullptr), 1);
    // Without this an OpenSSL client completes the handshake even when the certificate fails
    // verification.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    Client client(server.Port());
    SSL* tls = SSL_new(context);
    // Only lends the descriptor: SSL_free does not close it, and Client still does so in its
    // destructor.
    SSL_set_fd(tls, client.fd());
    ASSERT_EQ(SSL_connect(tls), 1) << "the handshake failed";
    const std::string request =
        "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nConnection: close\r\n\r\n";
    SSL_write(tls, request.data(), static_cast<int>(request.size()));
    std::string reply;
    char buffer[4096];
    // Reads until the server closes, which the Connection: close header asks for; zero and
    // negative results both end the loop.
    for (int n; (n = SSL_read(tls, buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("Strict-Transport-Security"), std::string::npos) << reply;
    SSL_free(tls);
    SSL_CTX_free(context);
    server.Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace
