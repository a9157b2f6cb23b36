/*
 * Fills a BrokerConfig from the broker mapping, fetching each key through ConfigChecks and leaving
 * the value already there when a key is absent. Several values are stored even when reported as
 * wrong, as one error already makes the whole configuration unusable. Two steps depend on order:
 * the username is read before the password file that needs it, and the TLS section before the
 * port, whose default it changes.
 */
#include "core/config_reader_broker.h"

#include <string>

namespace qmgw {
namespace {

// Applies to the whole file, not only to the line used: a short password followed by more than
// this much text is refused.
constexpr std::size_t kMaxPasswordFile = 1024;

void ReadPassword(ConfigChecks& checks, const YAML::Node& where, const std::string& path,
                  const std::string& contents, BrokerConfig& broker) {
    // Without a newline find gives npos, and substr then takes the whole text.
    std::string password = contents.substr(0, contents.find('\n'));
    // Drops the carriage return of a Windows line end, so "abc\r\n" gives "abc". Blanks are kept
    // as part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // The message names the file, never its contents.
    if (password.empty())
        checks.ErrorAt(where,
                       "password file '" + path + "' is empty (the password is its first line)");
    broker.password = password;
}

}  // namespace

void ReadBrokerSection(const YAML::Node& node, ConfigChecks& checks, BrokerConfig& broker) {
    if (!checks.KnownKeys(node, "broker",
                          {"host", "port", "client_id", "keepalive", "mqtt_version", "username",
                           "password_file", "tls", "reconnect_delay_max"}))
        return;
    if (auto host = checks.TextOf(node, "host", true)) {
        if (host->empty() || host->size() > 253)
            checks.ErrorAt(node["host"], "'host' must be a host name or address");
        broker.host = *host;
    }
    if (auto id = checks.TextOf(node, "client_id", false)) {
        if (!IsPlainName(*id, 64))
            checks.ErrorAt(node["client_id"],
                           "'client_id' must be 1-64 of A-Z a-z 0-9 _ - (it is part of a topic)");
        broker.clientId = *id;
    }
    if (auto keepalive = checks.IntOf(node, "keepalive", 5, 3600))
        broker.keepaliveSeconds = *keepalive;
    if (auto delay = checks.IntOf(node, "reconnect_delay_max", 1, 3600))
        broker.reconnectDelayMaxSeconds = *delay;
    // Compared as text, since 3.1.1 is not a number. The 4 stored for it is the protocol level
    // that MQTT 3.1.1 sends when connecting.
    if (auto version = checks.TextOf(node, "mqtt_version", false)) {
        if (*version == "3.1.1")
            broker.mqttVersion = 4;
        else if (*version == "5")
            broker.mqttVersion = 5;
        else
            checks.ErrorAt(node["mqtt_version"], "'mqtt_version' must be \"3.1.1\" or \"5\"");
    }
    if (auto user = checks.TextOf(node, "username", false)) {
        if (user->empty()) checks.ErrorAt(node["username"], "'username' must not be empty");
        broker.username = *user;
    }
    if (node["password_file"]) {
        // The file is still read after this error, so that a problem with it shows in the same
        // run.
        if (broker.username.empty())
            checks.ErrorAt(node["password_file"], "'password_file' needs a 'username'");
        std::string contents;
        if (auto path = checks.FileOf(node, "password_file", true, kMaxPasswordFile, &contents))
            ReadPassword(checks, node["password_file"], *path, contents, broker);
    }
    if (const YAML::Node tls = node["tls"]) {
        // A "tls:" without a value is null, not a mapping, so it is reported and leaves TLS unset.
        if (checks.KnownKeys(tls, "broker.tls", {"ca_file", "cert_file", "key_file"})) {
            TlsConfig config;
            if (auto ca = checks.FileOf(tls, "ca_file", true)) config.caFile = *ca;
            if (tls["cert_file"] || tls["key_file"]) {
                if (!tls["cert_file"] || !tls["key_file"])
                    checks.ErrorAt(tls,
                                   "'cert_file' and 'key_file' go together: give both or neither");
                // Read as not required, because a missing partner has just been reported; the one
                // that is given is still checked.
                if (auto cert = checks.FileOf(tls, "cert_file", false)) config.certFile = *cert;
                if (auto key = checks.FileOf(tls, "key_file", false)) config.keyFile = *key;
            }
            broker.tls = config;
            // The usual port for MQTT over TLS. The port key must be read after this, or it would
            // be overwritten: with port 8884 given the result is 8884, without it 8883.
            broker.port = 8883;
        }
    }
    if (auto port = checks.IntOf(node, "port", 1, 65535)) broker.port = *port;
}

}  // namespace qmgw
