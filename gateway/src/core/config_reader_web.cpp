/*
 * Reads the `web` section into a WebConfig: where to listen, who may log in and which TLS files to
 * use. ReadWebSection settles `listen` first, because the address decides whether `users_file` may
 * be left out. ParseUsersFile works on plain text and knows nothing of the configuration; it hands
 * its problems back as texts, which ReadWebSection reports at the `users_file` key. A refused
 * `listen` leaves the address and port at their defaults.
 */
#include "core/config_reader_web.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "hostnet/address_text.h"

namespace qmgw {
namespace {

bool IsUserName(const std::string& text) {
    return !text.empty() && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) {
               // The character comes in as unsigned char because isalnum is undefined for negative
               // values, which bytes above 127 can be as plain char.
               return std::isalnum(c) || c == '_' || c == '-' || c == '.';
           });
}

// A crypt(3) hash: "$id$...", printable, no blank and no colon.
bool IsHash(const std::string& text) {
    return text.size() >= 4 && text.size() <= 512 && text[0] == '$' &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > ' ' && c < 0x7F && c != ':'; });
}

bool IsLoopback(const std::string& address) {
    const auto value = hostnet::dottedValue(address);
    return value && (*value >> 24) == 127;
}

}  // namespace

std::vector<WebUser> ParseUsersFile(const std::string& text, std::vector<std::string>& problems) {
    std::vector<WebUser> users;
    std::set<std::string> names;
    std::size_t start = 0;
    // Blank lines and comments are counted too, so the number in a message matches what an editor
    // shows.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; `start` then moves past the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Moved on before any `continue`, or a skipped line would be read forever.
        start = end + 1;
        // Takes off the carriage return of a file with Windows line ends, which IsHash would
        // otherwise refuse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        const std::size_t first = line.find(':');
        // Without a first colon this is npos as well, so the single test below covers both missing
        // colons.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            problems.push_back(at + "not of the form NAME:ROLE:HASH");
            continue;
        }
        WebUser user;
        user.name = line.substr(0, first);
        const std::string role = line.substr(first + 1, second - first - 1);
        // Takes everything after the second colon, so a third colon ends up in the hash and IsHash
        // refuses it.
        user.hash = line.substr(second + 1);
        if (!IsUserName(user.name)) {
            problems.push_back(at + "the name must be 1-64 of A-Z a-z 0-9 _ - .");
            continue;
        }
        // The match is exact: `Admin` is refused.
        if (role == "view")
            user.role = WebRole::View;
        else if (role == "operator")
            user.role = WebRole::Operator;
        else if (role == "admin")
            user.role = WebRole::Admin;
        else {
            problems.push_back(at + "the role must be view, operator or admin");
            continue;
        }
        if (!IsHash(user.hash)) {
            problems.push_back(at + "the hash must be one that qm-gateway --hash-password prints");
            continue;
        }
        // Comes after the other checks, so a refused line does not claim its name; of two good
        // lines the first stands.
        if (!names.insert(user.name).second) {
            problems.push_back(at + "user '" + user.name + "' is given twice");
            continue;
        }
        users.push_back(std::move(user));
    }
    return users;
}

WebConfig ReadWebSection(const YAML::Node& node, ConfigChecks& reader) {
    WebConfig web;
    if (!reader.KnownKeys(node, "web", {"listen", "users_file", "tls"})) return web;
    if (auto listen = reader.TextOf(node, "listen", false)) {
        // Without a colon both parts stay empty and the value is refused.
        const std::size_t colon = listen->rfind(':');
        const std::string address = colon == std::string::npos ? "" : listen->substr(0, colon);
        const std::string port = colon == std::string::npos ? "" : listen->substr(colon + 1);
        // The order matters: at most five characters, all digits, are known before std::stol runs,
        // so it cannot throw. Refusing a leading zero rules out port 0 as well as 08080.
        const bool portOk = !port.empty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(),
                                        [](unsigned char c) { return std::isdigit(c); }) &&
                            port[0] != '0' && std::stol(port) <= 65535;
        if (!hostnet::isDottedIpv4(address) || !portOk)
            reader.ErrorAt(node["listen"],
                           "'listen' must be ADDRESS:PORT, a dotted IPv4 address and a port "
                           "1-65535, such as 127.0.0.1:8080");
        else {
            web.listenAddress = address;
            web.port = static_cast<int>(std::stol(port));
        }
    }
    // Without a users file only a loopback address passes. When `listen` is missing or was
    // refused, the default address is the one judged.
    if (node["users_file"]) {
        std::string contents;
        if (auto path = reader.FileOf(node, "users_file", true, kMaxUsersFile, &contents)) {
            web.usersFile = *path;
            std::vector<std::string> problems;
            web.users = ParseUsersFile(contents, problems);
            for (const std::string& problem : problems)
                reader.ErrorAt(node["users_file"], "users file '" + *path + "', " + problem);
            // Only for a file without other problems, such as one holding nothing but comments;
            // otherwise the line messages already tell why no user was found.
            if (problems.empty() && web.users.empty())
                reader.ErrorAt(node["users_file"],
                               "users file '" + *path + "' names no user (lines NAME:ROLE:HASH)");
        }
    } else if (!IsLoopback(web.listenAddress)) {
        // The section may be null, so it is tested for being a mapping before `listen` is looked
        // up in it.
        reader.ErrorAt(node.IsMap() && node["listen"] ? node["listen"] : node,
                       "a 'listen' address other than loopback needs a 'users_file'");
    }
    if (const YAML::Node tls = node["tls"]) {
        if (reader.KnownKeys(tls, "web.tls", {"cert", "key"})) {
            // Half a pair is an error, yet the file that was given is still checked below.
            if (!tls["cert"] || !tls["key"])
                reader.ErrorAt(tls, "'cert' and 'key' go together: give both");
            // Only the file's name is kept; its text is not asked for. The limit is 1 MiB, for the
            // key as well.
            if (auto cert = reader.FileOf(tls, "cert", false, 1024 * 1024, nullptr))
                web.tlsCertFile = *cert;
            if (auto key = reader.FileOf(tls, "key", false, 1024 * 1024, nullptr))
                web.tlsKeyFile = *key;
        }
    }
    return web;
}

}  // namespace qmgw
