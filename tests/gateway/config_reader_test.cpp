// The configuration file: a full file is read as written, and every kind of
// mistake is reported with its file, line and column.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/config_reader.h"

namespace {

using qmgw::ReadConfigText;
using qmgw::ReadingKind;

// A folder with a password file and a CA file, removed afterwards.
class ConfigFolder : public ::testing::Test {
  protected:
    // Runs before each test, so a test may overwrite these files without disturbing the others.
    // The temporary streams close at the end of their statements, which puts the contents on disk
    // before anything reads them. A failed ASSERT here makes the test framework skip the test
    // body.
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qm-gateway-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The password is the first line without its line end; the second line is there to show
        // that it does not become part of it.
        std::ofstream(folder_ + "/password") << "s3cret pass\nignored second line\n";
        std::ofstream(folder_ + "/ca.crt") << "not checked here\n";
        // With the newline this is 1026 bytes, over the 1024 that a password file may have.
        std::ofstream(folder_ + "/big") << std::string(1025, 'x') << "\n";
        // Covers three things a users file may hold: a comment line, a plain line end, and a CR LF
        // line end whose CR must not stay on the hash.
        std::ofstream(folder_ + "/users") << "# the page's users\nalice:admin:$y$j9T$salt$hash\n"
                                          << "bob:view:$y$j9T$salt2$hash2\r\n";
        // Four lines with one mistake each: an unknown role, a missing field, a name with
        // characters that are not allowed, and a hash without its leading $. The messages are
        // expected to give these line numbers, so the order matters. The first line also carries
        // the text that must not turn up in a message.
        std::ofstream(folder_ + "/badusers")
            << "alice:root:$y$secret-hash-1\nbob:view\n<b>:view:$y$x\nalice:view:nohash\n";
        // Opening a fifo for reading normally waits until something opens it for writing. Nothing
        // does so here, so a reader that opened it in the plain way would hang the test instead of
        // failing it.
        ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
    }
    // Removes the fifo and the subfolder as well. Symbolic links are removed themselves and not
    // followed.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The text is parsed from memory, so gw.yaml need not exist. Its path still matters in two
    // ways: it starts the error messages, and its folder is where relative names such as
    // "password" are looked up.
    qmgw::ConfigResult Read(const std::string& text) {
        return ReadConfigText(text, folder_ + "/gw.yaml");
    }
    // Has no trailing slash, so names are added with "/" in front.
    std::string folder_;
};

// The smallest text that is read without errors: a broker host and one module with one poll. It
// ends in a line end, so that tests can append a further top-level section such as "web: {}".
const char kMinimal[] =
    "broker: {host: 10.77.0.1}\n"
    "modules:\n"
    "  - {name: m1, ip: 10.77.0.11, poll: {di: {interval_ms: 100}}}\n";

// Sets nearly all the general keys to something other than their defaults, so a key that was read
// but not stored would show. The port is left out on purpose: with a tls section it becomes 8883
// instead of 1883. The relative file names are resolved against the folder of the configuration.
TEST_F(ConfigFolder, FullFileIsReadAsWritten) {
    const auto result = Read(
        "broker:\n"
        "  host: broker.example\n"
        "  client_id: hall-1\n"
        "  keepalive: 15\n"
        "  mqtt_version: \"5\"\n"
        "  username: gw\n"
        "  password_file: password\n"
        "  reconnect_delay_max: 4\n"
        "  tls: {ca_file: ca.crt}\n"
        "topic_prefix: plant/qm\n"
        "offline_after: 3\n"
        "home_assistant_discovery: true\n"
        "interface: eth1\n"
        "modules:\n"
        "  - name: boiler\n"
        "    ip: 10.77.0.11\n"
        "    poll:\n"
        "      ai: {interval_ms: 250, deadband: 4, max_interval_s: 300}\n"
        "      do: {interval_ms: 1000}\n"
        "  - name: valves\n"
        "    mac: 02:11:22:33:44:0a\n"
        "    poll: {pins: {interval_ms: 50}}\n");
    // The message after << is evaluated only when the check fails, which is when errors is not
    // empty, so front() is valid there. The other tests use the same form.
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    const qmgw::Config& c = result.config;
    EXPECT_EQ(c.broker.host, "broker.example");
    EXPECT_EQ(c.broker.port, 8883);  // the TLS default
    EXPECT_EQ(c.broker.clientId, "hall-1");
    EXPECT_EQ(c.broker.keepaliveSeconds, 15);
    EXPECT_EQ(c.broker.mqttVersion, 5);
    EXPECT_EQ(c.broker.password, "s3cret pass");
    EXPECT_EQ(c.broker.reconnectDelayMaxSeconds, 4);
    // The section is optional, so its presence has to be settled before caFile is read through it.
    ASSERT_TRUE(c.broker.tls);
    EXPECT_EQ(c.broker.tls->caFile, folder_ + "/ca.crt");
    EXPECT_EQ(c.topicPrefix, "plant/qm");
    EXPECT_EQ(c.offlineAfter, 3);
    EXPECT_TRUE(c.homeAssistantDiscovery);
    EXPECT_EQ(c.interface, "eth1");
    ASSERT_EQ(c.modules.size(), 2u);
    EXPECT_EQ(c.modules[0].ip, "10.77.0.11");
    // Poll returns null for a reading the module is not set to poll, as the digital input below
    // shows. The check has to stop the test before the pointer is used.
    ASSERT_NE(c.modules[0].Poll(ReadingKind::AnalogInputs), nullptr);
    EXPECT_EQ(c.modules[0].Poll(ReadingKind::AnalogInputs)->intervalMs, 250);
    EXPECT_EQ(c.modules[0].Poll(ReadingKind::AnalogInputs)->deadband, 4);
    EXPECT_EQ(c.modules[0].Poll(ReadingKind::AnalogInputs)->maxIntervalS, 300);
    EXPECT_EQ(c.modules[0].Poll(ReadingKind::DigitalInput), nullptr);
    EXPECT_EQ(c.modules[1].mac, "02-11-22-33-44-0A");  // the library's form
}

// Defaults are part of what users rely on without writing them down, so a changed default should
// fail here. Compare the port with the full file: without a tls section it is 1883.
TEST_F(ConfigFolder, DefaultsOfAMinimalFile) {
    const auto result = Read(kMinimal);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.config.broker.port, 1883);
    // One per host, so that two installs never share it.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The rest of
    // the id depends on the machine, so the test checks its length and not its text.
    EXPECT_EQ(result.config.broker.clientId.rfind("qm-gateway-", 0), 0u);
    EXPECT_LE(result.config.broker.clientId.size(), 64u);
    EXPECT_EQ(result.config.responseTopicPrefix, "qm/replies/");
    // 4 is the protocol level that MQTT 3.1.1 puts on the wire. The file itself takes the version
    // as the quoted text "3.1.1" or "5".
    EXPECT_EQ(result.config.broker.mqttVersion, 4);
    EXPECT_EQ(result.config.topicPrefix, "qm");
    EXPECT_EQ(result.config.offlineAfter, 2);
    EXPECT_FALSE(result.config.homeAssistantDiscovery);
    EXPECT_EQ(result.config.interface, "");  // the environment's choice, or none
    EXPECT_FALSE(result.config.modules[0].polls[0].deadband);
}

// Reads the same three modules with no modbus section, with an empty one and with a full one. The
// first leaves the optional unset, the second turns the feature on with its defaults, and the
// third replaces the defaults.
TEST_F(ConfigFolder, ModbusSectionAndUnits) {
    const std::string modules =
        "modules:\n"
        "  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 100}}}\n"
        "  - {name: b, ip: 10.0.0.2, modbus_unit: 7, poll: {di: {interval_ms: 100}}}\n"
        "  - {name: c, ip: 10.0.0.3, poll: {di: {interval_ms: 100}}}\n";
    const auto off = Read("broker: {host: h}\n" + modules);
    ASSERT_TRUE(off.errors.empty()) << off.errors.front();
    EXPECT_FALSE(off.config.modbus);  // no section: no face

    // "modbus:" with nothing after it is a null value in YAML, and it has to count as a section
    // that is present.
    const auto defaults = Read("broker: {host: h}\nmodbus:\n" + modules);
    ASSERT_TRUE(defaults.errors.empty()) << defaults.errors.front();
    ASSERT_TRUE(defaults.config.modbus);
    const qmgw::ModbusConfig& d = *defaults.config.modbus;
    EXPECT_EQ(d.listenAddress, "127.0.0.1");
    EXPECT_EQ(d.listenPort, 1502);
    ASSERT_EQ(d.allow.size(), 1u);  // the listen address alone
    EXPECT_TRUE(d.allow[0].Contains(0x7F000001));
    EXPECT_FALSE(d.allow[0].Contains(0x7F000002));
    EXPECT_FALSE(d.writable);
    EXPECT_EQ(d.maxConnections, 16);
    EXPECT_EQ(d.idleTimeoutSeconds, 60);
    EXPECT_EQ(d.wordOrder, qmgw::ModbusConfig::WordOrder::Abcd);
    EXPECT_EQ(d.offline, qmgw::ModbusConfig::Offline::Exception);
    // A module without modbus_unit takes its place in the list, counted from 1. Module c is third
    // and gets 3; it does not move up to 2 because b chose 7.
    const std::map<std::string, int> units{{"a", 1}, {"b", 7}, {"c", 3}};
    EXPECT_EQ(d.units, units);

    // The values for the port, the connections and the timeout differ from the defaults checked
    // above, and 128 connections is the highest number accepted.
    const auto full = Read(
        "broker: {host: h}\n"
        "modbus: {listen: 0.0.0.0:502, allow: [10.1.0.0/24, 10.2.0.9], writable: true,\n"
        "         max_connections: 128, idle_timeout_s: 5, float_word_order: cdab,\n"
        "         offline: last_value}\n" +
        modules);
    ASSERT_TRUE(full.errors.empty()) << full.errors.front();
    const qmgw::ModbusConfig& f = *full.config.modbus;
    EXPECT_EQ(f.listenAddress, "0.0.0.0");
    EXPECT_EQ(f.listenPort, 502);
    ASSERT_EQ(f.allow.size(), 2u);
    EXPECT_TRUE(f.allow[0].Contains(0x0A0100FE));
    EXPECT_FALSE(f.allow[0].Contains(0x0A0101FE));
    EXPECT_TRUE(f.allow[1].Contains(0x0A020009));
    EXPECT_FALSE(f.allow[1].Contains(0x0A02000A));
    EXPECT_TRUE(f.writable);
    EXPECT_EQ(f.maxConnections, 128);
    EXPECT_EQ(f.idleTimeoutSeconds, 5);
    EXPECT_EQ(f.wordOrder, qmgw::ModbusConfig::WordOrder::Cdab);
    EXPECT_EQ(f.offline, qmgw::ModbusConfig::Offline::LastValue);
}

// One wrong configuration with the place and a part of the message that must be reported for it.
// The text may hold further mistakes, since a match with one of the reported errors is enough.
struct BadCase {
    const char* text;
    // Both numbers count from 1. In "broker: {host: h, port: 70000}" the value 70000 starts at
    // column 25, hence "1:25".
    const char* where;    // "LINE:COLUMN"
    const char* message;  // part of the message
};

// The place depends on the kind of mistake. A bad value is reported at the value, an unknown or
// repeated key at the key, and a missing key at the start of the mapping that lacks it. An
// unfinished list is reported where the text ends.
TEST_F(ConfigFolder, EveryMistakeHasItsPlace) {
    // Some rows rest on more than one key. An interval of 9000 ms with max_interval_s 5 is refused
    // because 9 s is longer than 5 s. Values in safe_state are judged like command payloads, so
    // "do: 2" brings up the same "0, 1, ON or OFF" text. The badusers text stands in four rows
    // with four messages, which requires the reader to collect errors and not stop at the first.
    const BadCase cases[] = {
        {"broker: {host: h}\nmodules: [\n", "3:1", "end of sequence"},
        {"broker: {host: h, port: 70000}\nmodules: []\n", "1:25", "from 1 to 65535"},
        {"broker: {host: h, prot: 1}\nmodules: []\n", "1:19", "unknown key 'prot'"},
        {"broker: {port: 1}\nmodules: []\n", "1:9", "missing key 'host'"},
        {"broker: {host: h, mqtt_version: 4}\n", "1:33", "\"3.1.1\" or \"5\""},
        {"broker: {host: h, password_file: password}\n", "1:34", "needs a 'username'"},
        {"broker: {host: h, username: u, password_file: nothere}\n", "1:47",
         "cannot read password_file"},
        {"broker: {host: h, tls: {ca_file: ca.crt, cert_file: ca.crt}}\n", "1:24",
         "both or neither"},
        {"broker: {host: h, client_id: a/b}\n", "1:30", "client_id"},
        {"broker: {host: h}\ntopic_prefix: qm/#\n", "2:15", "topic_prefix"},
        {"broker: {host: h}\noffline_after: 0\n", "2:16", "from 1 to 1000"},
        {"broker: {host: h}\nhome_assistant_discovery: yes\n", "2:27", "true or false"},
        {"broker: {host: h}\ninterface: ''\n", "2:12", "'interface' must name an interface"},
        {"broker: {host: h}\ninterface: [eth0, eth1]\n", "2:12", "single value"},
        {"broker: {host: h}\nmodules: []\n", "2:10", "one or more modules"},
        {"broker: {host: h}\nmodules:\n  - {name: a, poll: {di: {interval_ms: 100}}}\n", "3:5",
         "needs 'ip', 'mac' or both"},
        // A key given twice: the second is named, with the first's place.
        {"broker: {host: h}\nmodules: []\nbroker: {host: i}\n", "3:1",
         "'broker' given twice in the file (first at line 1:1)"},
        {"broker: {host: h, host: i}\n", "1:19", "'host' given twice in broker"},
        // The broker's own topics and shared subscriptions are no prefix of ours.
        {"broker: {host: h}\ntopic_prefix: $SYS/qm\n", "2:15", "leading $"},
        {"broker: {host: h}\ntopic_prefix: $share/g/qm\n", "2:15", "leading $"},
        {"broker: {host: h}\nresponse_topic_prefix: qm/replies\n", "2:24", "ending in '/'"},
        {"broker: {host: h}\nresponse_topic_prefix: qm/+/\n", "2:24", "ending in '/'"},
        // Files that are not small regular files are refused unread.
        {"broker: {host: h, username: u, password_file: /dev/zero}\n", "1:47",
         "not a regular file"},
        {"broker: {host: h, username: u, password_file: fifo}\n", "1:47", "not a regular file"},
        {"broker: {host: h, username: u, password_file: big}\n", "1:47", "larger than 1024 bytes"},
        {"broker: {host: h, tls: {ca_file: fifo}}\n", "1:34", "not a regular file"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.256, poll: {di: {interval_ms: "
         "100}}}\n",
         "3:19", "dotted IPv4"},
        {"broker: {host: h}\nmodules:\n  - {name: a, mac: 02-11-22-33-44, poll: {di: {interval_ms: "
         "100}}}\n",
         "3:20", "six hex pairs"},
        {"broker: {host: h}\nmodules:\n  - {name: gateway, ip: 10.0.0.1, poll: {di: {interval_ms: "
         "100}}}\n",
         "3:12", "not 'gateway'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 5}}}\n",
         "3:54", "from 10 to"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 100, "
         "deadband: 1}}}\n",
         "3:59", "unknown key 'deadband'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {ai: {interval_ms: 100, "
         "max_interval_s: 5}}}\n",
         "3:75", "needs a 'deadband'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {ai: {interval_ms: 9000, "
         "deadband: 2, max_interval_s: 5}}}\n",
         "3:89", "at least the poll interval"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 100, "
         "max_interval_s: 5}}}\n",
         "3:59", "unknown key 'max_interval_s'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {do: {interval_ms: 100}}, "
         "safe_state: {do: 0}}\n",
         "3:73", "missing key 'after_s'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {do: {interval_ms: 100}}, "
         "safe_state: {after_s: 5, do: 2}}\n",
         "3:90", "safe_state do/set: payload must be 0, 1, ON or OFF"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 100}}, "
         "safe_state: {after_s: 5, do: 0}}\n",
         "3:90", "which the module does not poll"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {ao: {interval_ms: 100}}, "
         "safe_state: {after_s: 5, ao: {5: 0}}}\n",
         "3:94", "unknown analog output channel '5'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {ao: {interval_ms: 100}}, "
         "safe_state: {after_s: 5, ao: {1: raw:5000}}}\n",
         "3:94", "raw:CODE takes a whole CODE"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {do: {interval_ms: 100}}, "
         "safe_state: {after_s: 5}}\n",
         "3:73", "names no output"},
        {"broker: {host: h}\nsupervisor_topic: plant/+/beat\nmodules:\n  - {name: a, ip: 10.0.0.1, "
         "poll: {di: {interval_ms: 100}}}\n",
         "2:19", "'supervisor_topic' must be one topic"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {}}\n", "3:35",
         "nothing to read"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: "
         "100}}}\n"
         "  - {name: a, ip: 10.0.0.1, poll: {di: {interval_ms: 100}}}\n",
         "4:12", "used twice"},
        // The web page.
        {"broker: {host: h}\nweb: {listen: 127.0.0.1}\n", "2:15", "ADDRESS:PORT"},
        {"broker: {host: h}\nweb: {listen: '127.0.0.1:0'}\n", "2:15", "ADDRESS:PORT"},
        {"broker: {host: h}\nweb: {listen: 'localhost:8080'}\n", "2:15", "ADDRESS:PORT"},
        {"broker: {host: h}\nweb: {listen: '0.0.0.0:8080'}\n", "2:15",
         "other than loopback needs a 'users_file'"},
        {"broker: {host: h}\nweb: {users: users}\n", "2:7", "unknown key 'users'"},
        {"broker: {host: h}\nweb: {users_file: nothere}\n", "2:19", "cannot read users_file"},
        {"broker: {host: h}\nweb: {users_file: fifo}\n", "2:19", "not a regular file"},
        {"broker: {host: h}\nweb: {users_file: badusers}\n", "2:19",
         "line 1: the role must be view, operator or admin"},
        {"broker: {host: h}\nweb: {users_file: badusers}\n", "2:19", "line 2: not of the form"},
        {"broker: {host: h}\nweb: {users_file: badusers}\n", "2:19", "line 3: the name must be"},
        {"broker: {host: h}\nweb: {users_file: badusers}\n", "2:19", "line 4: the hash must be"},
        {"broker: {host: h}\nweb: {users_file: password}\n", "2:19", "line 1: not of the form"},
        {"broker: {host: h}\nweb: {users_file: users, tls: {cert: ca.crt}}\n", "2:31", "give both"},
        {"broker: {host: h}\nweb: [8080]\n", "2:6", "web must be a mapping"},
        // The Modbus face.
        {"broker: {host: h}\nmodbus: {listen: 1502}\n", "2:18", "IPv4 address and a port"},
        {"broker: {host: h}\nmodbus: {listen: '127.0.0.1:70000'}\n", "2:18", "and a port"},
        {"broker: {host: h}\nmodbus: {allow: [10.1.0.0/33]}\n", "2:18", "IPv4 networks"},
        {"broker: {host: h}\nmodbus: {allow: []}\n", "2:17", "IPv4 networks"},
        {"broker: {host: h}\nmodbus: {max_connections: 129}\n", "2:27", "from 1 to 128"},
        {"broker: {host: h}\nmodbus: {idle_timeout_s: 0}\n", "2:26", "from 1 to 86400"},
        {"broker: {host: h}\nmodbus: {float_word_order: badc}\n", "2:28", "abcd or cdab"},
        {"broker: {host: h}\nmodbus: {offline: zero}\n", "2:19", "exception or last_value"},
        {"broker: {host: h}\nmodbus: {writable: 1}\n", "2:20", "true or false"},
        {"broker: {host: h}\nmodbus: {port: 502}\n", "2:10", "unknown key 'port'"},
        {"broker: {host: h}\nmodules:\n  - {name: a, ip: 10.0.0.1, modbus_unit: 248, poll: {di: "
         "{interval_ms: 100}}}\n",
         "3:42", "from 1 to 247"},
        {"broker: {host: h}\nmodbus:\nmodules:\n  - {name: a, ip: 10.0.0.1, modbus_unit: 3, poll: "
         "{di: {interval_ms: 100}}}\n  - {name: b, ip: 10.0.0.2, modbus_unit: 3, poll: {di: "
         "{interval_ms: 100}}}\n",
         "5:42", "modbus_unit 3 is used by two modules"},
        // b takes unit 2 by its place, which a names as its own.
        {"broker: {host: h}\nmodbus:\nmodules:\n  - {name: a, ip: 10.0.0.1, modbus_unit: 2, poll: "
         "{di: {interval_ms: 100}}}\n  - {name: b, ip: 10.0.0.2, poll: {di: {interval_ms: "
         "100}}}\n",
         "4:42", "the unit of module 'b'"},
    };
    for (const BadCase& bad : cases) {
        const auto result = Read(bad.text);
        // The closing ": " belongs to the comparison. Without it a wanted column 1 would also
        // match an error at column 15.
        const std::string expected = folder_ + "/gw.yaml:" + bad.where + ": ";
        bool found = false;
        // An error counts when it starts with the expected place and holds the message part. Both
        // must be true of the same error: the right place in one and the right words in another
        // are not enough.
        for (const std::string& error : result.errors)
            found = found ||
                    (error.rfind(expected, 0) == 0 && error.find(bad.message) != std::string::npos);
        // A failed row is noted and the loop goes on, so one run shows all the rows that fail. The
        // first error is printed for comparison, or "no error" when the text was accepted.
        EXPECT_TRUE(found) << bad.text << "-- wanted " << expected << "..." << bad.message
                           << ", got:\n"
                           << (result.errors.empty() ? "no error" : result.errors.front());
    }
}

// The optional stays unset without the section, while an empty mapping turns the page on at its
// defaults. Those defaults go together: no users file is needed because the address is loopback.
TEST_F(ConfigFolder, TheWebSectionIsReadAsWrittenAndIsOffWithoutIt) {
    EXPECT_FALSE(Read(kMinimal).config.web);
    const auto defaults = Read(std::string(kMinimal) + "web: {}\n");
    ASSERT_TRUE(defaults.errors.empty()) << defaults.errors.front();
    ASSERT_TRUE(defaults.config.web);
    EXPECT_EQ(defaults.config.web->listenAddress, "127.0.0.1");
    EXPECT_EQ(defaults.config.web->port, 8080);
    EXPECT_TRUE(defaults.config.web->usersFile.empty());

    // This address is not loopback and is accepted because a users file is given; the table of
    // mistakes holds the refused counterpart. The files named for tls contain neither a
    // certificate nor a key, so the reader is expected to pass on their paths without judging what
    // is in them.
    const auto full = Read(std::string(kMinimal) +
                           "web:\n  listen: 10.77.0.1:8443\n  users_file: users\n"
                           "  tls: {cert: ca.crt, key: password}\n");
    ASSERT_TRUE(full.errors.empty()) << full.errors.front();
    const qmgw::WebConfig& web = *full.config.web;
    EXPECT_EQ(web.listenAddress, "10.77.0.1");
    EXPECT_EQ(web.port, 8443);
    EXPECT_EQ(web.usersFile, folder_ + "/users");
    // The file has three lines, and its comment line yields no user.
    ASSERT_EQ(web.users.size(), 2u);
    EXPECT_EQ(web.users[0].name, "alice");
    EXPECT_EQ(web.users[0].role, qmgw::WebRole::Admin);
    EXPECT_EQ(web.users[0].hash, "$y$j9T$salt$hash");
    EXPECT_EQ(web.users[1].role, qmgw::WebRole::View);
    EXPECT_EQ(web.users[1].hash, "$y$j9T$salt2$hash2");  // without the CR
    EXPECT_EQ(web.tlsCertFile, folder_ + "/ca.crt");
    EXPECT_EQ(web.tlsKeyFile, folder_ + "/password");
}

// A users file holds password hashes, so its errors may give a line number and a rule but not the
// text of the line. The test looks for the hash and also for the rejected role "root", which an
// ordinary "unknown value" message would tend to quote.
TEST_F(ConfigFolder, UsersFileMessagesNeverShowItsLines) {
    const auto result = Read(std::string(kMinimal) + "web: {users_file: badusers}\n");
    // Without an error the loop below would have nothing to check and the test would pass while
    // proving nothing.
    ASSERT_FALSE(result.errors.empty());
    for (const std::string& error : result.errors) {
        EXPECT_EQ(error.find("secret-hash"), std::string::npos) << error;
        EXPECT_EQ(error.find("root"), std::string::npos) << error;
    }
}

// Analog readings and pins have their settings under channels, by number or by pin name, while the
// digital input has them directly beside its interval. All are then looked up with Channel(n): the
// digital input is channel 1, and the pins in1, in2 and out are 1, 2 and 3.
TEST_F(ConfigFolder, ChannelsInEngineeringUnitsAreReadAsWritten) {
    const auto result = Read(
        "broker: {host: h}\n"
        "value_topics: true\n"
        "modules:\n"
        "  - name: boiler\n"
        "    ip: 10.77.0.11\n"
        "    poll:\n"
        "      ai:\n"
        "        interval_ms: 100\n"
        "        channels:\n"
        "          3: {name: supply, unit: \"\u00b0C\", scale: {raw: [0, 4095], value: [-20, "
        "120.5]},\n"
        "              decimals: 1, device_class: temperature, state_class: measurement}\n"
        "          8: {unit: counts, state_class: total_increasing}\n"
        "      ao:\n"
        "        interval_ms: 100\n"
        "        channels: {2: {name: valve, unit: \"%\", scale: {raw: [4095, 0], value: [0, "
        "100]}}}\n"
        "      di: {interval_ms: 100, name: door, device_class: door}\n"
        "      pins: {interval_ms: 100, channels: {out: {name: pump, device_class: switch}}}\n");
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    const qmgw::Config& c = result.config;
    EXPECT_TRUE(c.valueTopics);
    const qmgw::ModuleConfig& m = c.modules.at(0);
    const qmgw::ChannelConfig& supply = m.Poll(ReadingKind::AnalogInputs)->Channel(3);
    EXPECT_EQ(supply.name, "supply");
    EXPECT_EQ(supply.unit, "\u00b0C");
    ASSERT_TRUE(supply.scaling);
    // The two ends of the scale have to come back as they were written: code 0 is -20 and code
    // 4095 is 120.5.
    EXPECT_DOUBLE_EQ(supply.scaling->ToUnits(4095), 120.5);
    EXPECT_DOUBLE_EQ(supply.scaling->ToUnits(0), -20);
    EXPECT_EQ(supply.decimals, 1);
    EXPECT_EQ(supply.deviceClass, "temperature");
    EXPECT_EQ(supply.stateClass, "measurement");
    EXPECT_EQ(m.Poll(ReadingKind::AnalogInputs)->Channel(8).stateClass, "total_increasing");
    // Asking for a channel the file does not mention is allowed and gives settings without a
    // scaling.
    EXPECT_FALSE(m.Poll(ReadingKind::AnalogInputs)->Channel(1).scaling);
    const qmgw::ChannelConfig& valve = m.Poll(ReadingKind::AnalogOutputs)->Channel(2);
    // The raw points fall from 4095 to 0 while the value rises from 0 to 100, so 25 % is 4095 -
    // 0.25 * 4095 = 3071.25. ToRaw returns the fraction; rounding to a whole code is not done
    // here.
    EXPECT_DOUBLE_EQ(valve.scaling->ToRaw(25), 3071.25);  // a falling scale
    EXPECT_EQ(m.Poll(ReadingKind::DigitalInput)->Channel(1).deviceClass, "door");
    EXPECT_EQ(m.Poll(ReadingKind::Pins)->Channel(3).name, "pump");
    // A pin that the file does not name has an empty name, although its poll entry exists.
    EXPECT_EQ(m.Poll(ReadingKind::Pins)->Channel(1).name, "");
}

// Each mistake in a channel is reported at the node it names (`at`: the
// first place in the poll line where that text stands).
TEST_F(ConfigFolder, EveryChannelMistakeHasItsPlace) {
    const std::string head =
        "broker: {host: h}\nmodules:\n  - name: a\n    ip: 10.0.0.1\n    poll:\n";
    // The text in at is searched from the left, so some cases carry an extra character to reach
    // the right spot. For channel 0 it is "0:", because a bare "0" would first be found inside
    // "100".
    struct ChannelCase {
        std::string line, at, message;
    } cases[] = {
        {"ai: {interval_ms: 100, channels: {9: {name: x}}}", "9:", "unknown channel '9'"},
        {"ao: {interval_ms: 100, channels: {0: {name: x}}}", "0:", "channels: 1, 2, 3, 4"},
        {"ai: {interval_ms: 100, channels: [1]}", "[1]", "mapping of channels"},
        {"ai: {interval_ms: 100, channels: {1: {nmae: x}}}", "nmae", "unknown key 'nmae'"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [5, 5], value: [0, 1]}}}}", "[5, 5]",
         "raw points of 'scale' must differ"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0, 9], value: [2, 2]}}}}", "[2, 2]",
         "two values of 'scale' must differ"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0.5, 9], value: [0, 1]}}}}", "[0.5",
         "whole codes"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0], value: [0, 1]}}}}", "[0]",
         "list of two numbers"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0, 1], value: [a, 1]}}}}", "a, 1",
         "must be a number"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0, 1]}}}}", "{raw",
         "missing key 'value'"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0, 1], value: [0, 1]}, decimals: "
         "7}}}",
         "7}", "from 0 to 6"},
        {"ai: {interval_ms: 100, channels: {1: {decimals: 2}}}", "2}",
         "'decimals' needs a 'scale'"},
        {"ai: {interval_ms: 100, channels: {1: {device_class: tempreature, unit: K}}}",
         "tempreature", "unknown device_class 'tempreature'"},
        {"ai: {interval_ms: 100, channels: {1: {device_class: temperature, unit: V}}}", "V}",
         "takes the unit \u00b0C, \u00b0F, K, not 'V'"},
        {"ai: {interval_ms: 100, channels: {1: {device_class: voltage}}}", "voltage",
         "'unit' is missing"},
        {"ai: {interval_ms: 100, channels: {1: {state_class: average}}}", "average",
         "unknown state_class 'average'"},
        {"ai: {interval_ms: 100, channels: {1: {device_class: voltage, unit: V, state_class: "
         "total}}}",
         "total", "the state_class is 'measurement'"},
        {"ao: {interval_ms: 100, channels: {1: {state_class: measurement}}}", "state_class",
         "unknown key 'state_class'"},
        {"ai: {interval_ms: 100, channels: {1: {name: ''}}}", "''", "'name' must be"},
        {"ai: {interval_ms: 100, channels: {1: {unit: 12345678901234567}}}", "123",
         "'unit' must be 1-16"},
        {"ai: {interval_ms: 100, channels: {1: {name: \"a\xff\"}}}", "\"a", "'name' must be"},
        {"ai: {interval_ms: 100, channels: {1: {scale: {raw: [0, 1], value: [0x10, 1]}}}}", "0x10",
         "must be a number"},
        {"di: {interval_ms: 100, device_class: temperature}", "temperature",
         "unknown device_class 'temperature' of a digital input"},
        {"do: {interval_ms: 100, device_class: door}", "door", "of a digital output"},
        {"pins: {interval_ms: 100, channels: {in3: {name: x}}}", "in3", "channels: in1, in2, out"},
        {"pins: {interval_ms: 100, channels: {in1: {unit: V}}}", "unit", "unknown key 'unit'"},
        {"di: {interval_ms: 100, channels: {1: {name: x}}}", "channels", "unknown key 'channels'"},
        {"ao: {interval_ms: 100, channels: {1: {scale: {raw: [-2048, 2047], value: [-10, 10]}}}}",
         "[-2048", "codes of the channel, 0 to 4095 (signed: true"},
        {"ao: {interval_ms: 100, channels: {1: {signed: true, scale: {raw: [0, 4095], value: [0, "
         "10]}}}}",
         "[0, 4095]", "codes of the channel, -2048 to 2047"},
        {"ao: {interval_ms: 100, channels: {1: {signed: yes}}}", "yes", "true or false"},
        {"ai: {interval_ms: 100, channels: {1: {signed: true}}}", "signed", "unknown key 'signed'"},
    };
    for (const ChannelCase& bad : cases) {
        // Deeper than the four spaces of "poll:", so that YAML takes the line as the content of
        // that mapping. Its length is part of the expected column.
        const std::string indent = "      ";
        const auto result = Read(head + indent + bad.line + "\n");
        // The column is the indent, plus the offset of at in the line, plus 1 because columns
        // count from 1. For "9:" in the first case that is 6 + 34 + 1 = 41.
        const std::string expected =
            folder_ + "/gw.yaml:6:" + std::to_string(indent.size() + bad.line.find(bad.at) + 1) +
            ": ";
        bool found = false;
        for (const std::string& error : result.errors)
            found = found ||
                    (error.rfind(expected, 0) == 0 && error.find(bad.message) != std::string::npos);
        EXPECT_TRUE(found) << bad.line << " -- wanted " << expected << "..." << bad.message
                           << ", got:\n"
                           << (result.errors.empty() ? "no error" : result.errors.front());
    }
}

// Tries two ways to get an error near a password. The first file has an empty first line, so the
// password itself is at fault. The second holds a usable password and the error comes from another
// key, the port, after the password file has been named.
TEST_F(ConfigFolder, PasswordNeverInMessages) {
    // Truncating replaces the content that SetUp wrote, and the next write to the same file below
    // replaces it again. Each Read has to come after its own write.
    std::ofstream(folder_ + "/password", std::ios::trunc) << "\n";
    const auto empty =
        Read("broker: {host: h, username: u, password_file: password}\nmodules: []\n");
    ASSERT_FALSE(empty.errors.empty());
    std::ofstream(folder_ + "/password", std::ios::trunc) << "s3cret pass\n";
    const auto other =
        Read("broker: {host: h, username: u, password_file: password, port: x}\nmodules: []\n");
    for (const auto* result : {&empty, &other})
        for (const std::string& error : result->errors)
            EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// Covers the slip of passing the password file where the configuration belongs. The three texts
// are valid YAML of different shapes: a plain value, a mapping and a list. The mapping is the hard
// one, because an unknown key is otherwise quoted in its message, and here the key is the secret.
TEST_F(ConfigFolder, APasswordFileGivenAsTheConfigurationIsNeverEchoed) {
    for (const char* secret : {"hunter2 horse\n", "hunter2: horse\n", "- hunter2\n"}) {
        std::ofstream(folder_ + "/password", std::ios::trunc) << secret;
        const auto result = qmgw::ReadConfigFile(folder_ + "/password");
        // Such a file must be refused; this also makes sure that the loop below has messages to
        // look at.
        ASSERT_FALSE(result.errors.empty());
        for (const std::string& error : result.errors)
            EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

// Relative names have to be resolved against the folder of the file that the link points to, not
// the folder of the path that was given.
TEST_F(ConfigFolder, RelativeNamesAreTakenFromTheRealFolder) {
    // The file is reached through a link in another folder: its password
    // file is the one next to the file itself.
    std::ofstream(folder_ + "/gw.yaml")
        << "broker: {host: h, username: u, password_file: password}\n"
           "modules:\n  - {name: m1, ip: 10.77.0.11, poll: {di: {interval_ms: 100}}}\n";
    const std::string links = folder_ + "/links";
    ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
    // A decoy with the same name. If the reader used the folder of the link, it would find this
    // file and report no error, so the comparison of the password at the end is what tells the two
    // folders apart.
    std::ofstream(links + "/password") << "the wrong one\n";
    // The target is given as a full path, so the link does not depend on the folder it stands in.
    ASSERT_EQ(symlink((folder_ + "/gw.yaml").c_str(), (links + "/gw.yaml").c_str()), 0);
    const auto result = qmgw::ReadConfigFile(links + "/gw.yaml");
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(result.config.broker.password, "s3cret pass");
}

// Nothing opens the fifo for writing, so the type of the file has to be found out without a
// blocking open. Exactly one error is expected: reading stops there and no complaints about
// missing keys follow.
TEST_F(ConfigFolder, AFifoAsTheConfigurationIsRefusedWithoutWaiting) {
    const auto result = qmgw::ReadConfigFile(folder_ + "/fifo");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("not a regular file"), std::string::npos) << result.errors[0];
}

// Needs no folder, so it does not use the fixture. A file that cannot be read has no real
// position; 1:1 is given so that the message keeps the same FILE:LINE:COLUMN form as the others.
TEST(ConfigFile, MissingFileNamesItself) {
    const auto result = qmgw::ReadConfigFile("/nonexistent/gw.yaml");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(
        result.errors[0].rfind("/nonexistent/gw.yaml:1:1: cannot read the configuration file", 0),
        0u)
        << result.errors[0];
}

}  // namespace
