/*
 * Turns the words after the program name into a ParseOutcome: either a Request that is ready to
 * run, or the text and exit status with which qmnio ends. The constructor of CommandLine describes
 * the commands to CLI11 and binds most arguments straight to fields of one Request. parse() looks
 * for a misspelt command first, then lets CLI11 parse, then has finish() apply the checks that
 * need more than one word. Errors of CLI11 and of finish() reach the same handler, so
 * usageErrorText words them both. An object keeps the state of its parse, so parseCommandLine
 * makes a new one for each call.
 */
#include "command_line.h"

#include "argument_checks.h"
#include "exit_codes.h"
#include "usage_message.h"

#include <CLI/CLI.hpp>

#include <map>
#include <sstream>

#ifndef QMNIO_VERSION
// Has to be a string literal, here and in a build that defines it: the constructor joins it to
// "qmnio " by literal concatenation.
#define QMNIO_VERSION "unknown"
#endif

namespace qmnio {
namespace {

const char* const kHostHelp = "device address, e.g. 10.77.0.11";

// The two options of a repeating command, kept so that finish() can ask whether each was given;
// the parsed numbers alone cannot tell a default from the same value typed out. CLI11 owns the
// options, so these pointers are valid as long as the app is.
struct RepeatOptions {
    CLI::Option* count = nullptr;
    CLI::Option* interval = nullptr;
};

namespace ranges = qm::ranges;

// "range|speed|...", the settings' words in the help's order.
std::vector<std::string> aiSettingWords() {
    std::vector<std::string> words;
    for (const AiSettingInfo& info : aiSettings()) words.push_back(info.word);
    return words;
}

// The list of settings and their values for ai-set's help, wrapped:
// "  range 0-3, speed 0-255 (scan speed), ...".
std::string aiSettingList() {
    // text collects finished lines and line is the one being filled. line starts as one space and
    // each item brings another in front of it, which makes the indent of two.
    std::string text, line = " ";
    const std::vector<AiSettingInfo>& settings = aiSettings();
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const AiSettingInfo& info = settings[i];
        // A choice of two is written as the command line takes it: "0|1".
        const std::string values =
            info.values.Width() == 2
                ? std::to_string(info.values.low) + "|" + std::to_string(info.values.high)
                : rangeText(info.values);
        std::string item = std::string(info.word) + " " + values;
        // An empty what leaves out the parentheses. It must not be null, since its first character
        // is read here.
        if (*info.what != '\0') item += std::string(" (") + info.what + ")";
        if (i + 1 < settings.size()) item += ",";
        // The 1 is the space before the item. With 70 characters in the line, an item of 8 still
        // fits (79), while one of 9 makes 80 and starts a new line. Items are never split.
        if (line.size() + 1 + item.size() > 79) {
            text += line + "\n";
            line = " ";
        }
        line += " " + item;
    }
    // The last line is still in line when the loop ends, so it is added here.
    return text + line + "\n";
}

// Puts the separator before each word except the first: "in1" and "in2" with "|" give "in1|in2".
// An empty list gives an empty text.
std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// Must hold every word that pin-read's oneOf accepts and the default of pinName_. finish() looks
// the word up with at(), and the std::out_of_range of a missing one is not a CLI::ParseError, so
// parse() would not catch it.
const std::map<std::string, PinSelect>& pinSelectNames() {
    static const std::map<std::string, PinSelect> names = {
        {"in1", PinSelect::In1},
        {"in2", PinSelect::In2},
        {"both", PinSelect::Both},
        {"out", PinSelect::Out},
    };
    return names;
}

// Holds the CLI11 description of every subcommand and the raw values that
// need a second look after parsing (ranges that depend on another argument).
class CommandLine {
  public:
    // The options are bound by reference to members of this object, so it has to stay where it is
    // until parsing is over.
    CommandLine() : app_("Find, address and operate QM network devices.", "qmnio") {
        // Exactly one command is required. finish() relies on this when it takes the front of the
        // list of parsed subcommands.
        app_.require_subcommand(1);
        // Lets a subcommand pass options it does not know up to the app, so that --json also works
        // after the command. CLI11 subcommands copy this setting from their parent when they are
        // created, so it has to come before addSubcommands().
        app_.fallthrough();
        app_.set_version_flag("--version", "qmnio " QMNIO_VERSION,
                              "Show the tool's version and exit");
        app_.add_flag("--json", request_.json,
                      "Print each result as one JSON object per line on stdout");
        app_.add_flag("-v,--verbose", request_.verbose,
                      "Show each library call and its result on stderr");
        app_.add_option("--interface", request_.interface,
                        "The devices' network interface, by name (eth1) or by its IPv4 "
                        "address; sets QM_NIO_INTERFACE for the library")
            ->type_name("NAME|ADDRESS")
            ->check([](const std::string& value) {
                // For CLI11 an empty result means that the value passed; any other text is the
                // refusal.
                return value.empty() ? std::string("must not be empty") : std::string();
            });
        addSubcommands();
        app_.footer(topFooter());
    }

    // Returns run as true only after both CLI11 and finish() have accepted the words. On every
    // other path the outcome carries an exit status and text, and its request stays as
    // default-constructed.
    ParseOutcome parse(const std::vector<std::string>& args) {
        ParseOutcome outcome;
        if (args.empty()) {
            outcome.exitCode = EXIT_USAGE;
            outcome.error = "qmnio: no command given\n\n" + app_.help();
            return outcome;
        }
        // Runs before CLI11 so that a misspelt command is reported by its own word. A result of
        // args.size() means there is nothing to report here, and CLI11 judges the rest.
        const std::size_t unknown = unknownCommandAt(args);
        if (unknown < args.size()) {
            outcome.exitCode = EXIT_USAGE;
            outcome.error = unknownCommandText(args[unknown], laterCommand(args, unknown + 1));
            return outcome;
        }
        // CLI11 expects the program name in front, as main gets it. The pointers borrow from args,
        // which outlives the parse; the array has no closing null, so its length has to be passed
        // along.
        std::vector<const char*> argv{"qmnio"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        try {
            app_.parse(static_cast<int>(argv.size()), argv.data());
            // Inside the try block because finish() throws CLI::ValidationError, which is to end
            // as a usage error like CLI11's own.
            finish();
        } catch (const CLI::Success& done) {
            // --help and --version: their text on stdout, exit status 0.
            std::ostringstream out, err;
            // exit() writes the text into the streams it is given and does not end the process, so
            // the caller decides when to print.
            app_.exit(done, out, err);
            outcome.exitCode = EXIT_OK;
            outcome.output = out.str();
            outcome.error = err.str();
            return outcome;
        } catch (const CLI::ParseError& error) {
            outcome.exitCode = EXIT_USAGE;
            outcome.error = usageErrorText(selectedCommandName(), error);
            return outcome;
        }
        outcome.run = true;
        outcome.request = request_;
        return outcome;
    }

  private:
    // The exit code table comes from exitCodeHelp(), so its wording is kept in one place; the rest
    // of the text is fixed.
    static std::string topFooter() {
        return "Every command except version opens the library first (Qm_Open) and\n"
               "closes it at the end (Qm_Close). The library needs exactly one network\n"
               "interface besides loopback: on a computer with several, choose the\n"
               "devices' one with --interface NAME|ADDRESS or the environment variable\n"
               "QM_NIO_INTERFACE (scan and the check of assign use it as well).\n"
               "Failures are printed on stderr with the result code's name, number and\n"
               "meaning; with --json they are JSON objects on stdout instead.\n\n"
               "Time: every wait for a device is bounded by 5 s, a command is not. The\n"
               "connection is one wait and each piece of a reply starts the next, so a\n"
               "device that answers one byte at a time can hold a firmware read for 130 s,\n"
               "an analog input read for about 30 minutes (see ai-read), and find has no\n"
               "overall bound. A silent device or a dead address costs one wait.\n"
               "Trust: find believes whichever host answers first. HOST must be a dotted\n"
               "address, so qmnio never asks a name server.\n\n" +
               exitCodeHelp() + "\nRun 'qmnio COMMAND --help' for the arguments of one command.";
    }

    // Creates one command with its help and records which Command it stands for. An empty alias
    // means that the command has none. The caller adds the arguments to the returned app, which
    // app_ owns.
    CLI::App* subcommand(const std::string& name, const std::string& alias, Command command,
                         const std::string& description, const std::string& details) {
        CLI::App* sub = app_.add_subcommand(name, description);
        if (!alias.empty()) sub->alias(alias);
        sub->footer(details +
                    "\nGlobal options, before or after the command: --json, -v/--verbose,\n"
                    "--interface NAME|ADDRESS.\n"
                    "Exit codes: see 'qmnio --help'.");
        // Keyed by the app and not by its name, so a command called by its alias is found without
        // a second entry.
        commands_[sub] = command;
        return sub;
    }

    void addHost(CLI::App* sub) {
        sub->add_option("HOST", request_.host, kHostHelp)->required()->check(hostAddress());
    }

    // The reads take several modules at once, read in parallel.
    void addHosts(CLI::App* sub) {
        // Stores the whole word, commas included, in host; finish() splits it into hosts. A
        // command that uses this must also be one for which takesSeveralHosts is true, or the
        // joined text would be taken as a single address.
        sub->add_option("HOST", request_.host,
                        "device address, e.g. 10.77.0.11; several joined by commas "
                        "(10.77.0.11,10.77.0.12) are read in parallel")
            ->required()
            ->check(hostAddressList(kMaxHosts));
    }

    // Adds --count and --interval and remembers both options for finish(), which settles the count
    // when only an interval is given.
    void addRepeat(CLI::App* sub) {
        RepeatOptions repeat;
        // transform and not check, because the validator rewrites the word: "010" has to reach
        // CLI11's number conversion as "10", or it would be read as octal.
        repeat.count = sub->add_option("--count", request_.count,
                                       "Read N times (0: until interrupted; default 1, or 0 "
                                       "when only --interval is given)")
                           ->transform(decimalInRange(0, 1000000))
                           ->type_name("N");
        repeat.interval = sub->add_option("--interval", request_.intervalSeconds,
                                          "Seconds from the start of one read to the start of "
                                          "the next: 0.1 to 86400, default 1")
                              ->transform(intervalSeconds())
                              ->type_name("SECONDS");
        repeats_[sub] = repeat;
    }

    // Adds an optional number whose limits do not depend on another argument. The option is
    // returned so that the caller can make it required or exclude it from another.
    CLI::Option* addDecimal(CLI::App* sub, const std::string& name, int& target,
                            const std::string& help, const qm::ArgumentRange& range) {
        return sub->add_option(name, target, help)->transform(decimalInRange(range));
    }

    // A value the command needs, described by its range ("0 or 1").
    void addRequiredValue(CLI::App* sub, const std::string& name, int& target,
                          const qm::ArgumentRange& range) {
        addDecimal(sub, name, target, rangeText(range), range)->required();
    }

    // A read's CHANNEL, or --all for every channel (`all` names how many).
    void addChannelChoice(CLI::App* sub, const qm::ArgumentRange& channels,
                          const std::string& all) {
        // CHANNEL is optional. When it is left out, request_.channel keeps the default that
        // Request gives it.
        CLI::Option* channel = addDecimal(sub, "CHANNEL", request_.channel,
                                          "channel " + rangeText(channels), channels);
        // The flag is bound to no variable, because --all means the same as leaving CHANNEL out.
        // Its one effect on parsing is the refusal of --all together with a CHANNEL.
        sub->add_flag("--all")->description("Read all " + all + " channels")->excludes(channel);
    }

    // Positional arguments are filled in the order in which they are added, so the order of the
    // calls within a command is its syntax: HOST comes before SETTING and VALUE.
    void addSubcommands() {
        // The returned app is not needed, since version takes no arguments of its own.
        subcommand("version", "ver", Command::Version, "Show the library's version text",
                   "Examples:\n"
                   "  qmnio version\n  qmnio --json version\n");

        CLI::App* find =
            subcommand("find", "get-ip", Command::Find,
                       "Find the IP address of the device with hardware address MAC",
                       "A broadcast on the local network; when no device answers within\n"
                       "5 s, the device is not found (exit code 3). Every answer of another\n"
                       "device starts a fresh 5 s wait, so find has no overall time bound\n"
                       "while others keep answering. The address shown is the sender of the\n"
                       "first answer that carries MAC, whoever sent it: use find on a\n"
                       "network whose hosts you trust.\n\n"
                       "Examples:\n"
                       "  qmnio find 00-20-4A-84-FE-4C\n  qmnio --json find 02:11:22:33:44:01\n");
        // transform stores the validator's rewritten form, so request_.mac holds upper-case digits
        // whatever was typed.
        find->add_option("MAC", request_.mac, "hardware address, e.g. 00-20-4A-84-FE-4C")
            ->required()
            ->transform(hardwareAddress());

        CLI::App* scan = subcommand(
            "scan", "", Command::Scan,
            "List every module on this computer's subnet with its hardware and IP address",
            "One discovery query to the subnet broadcast address; every module that\n"
            "answers within --wait is listed once, sorted by IP address, one per line\n"
            "(with --json the whole scan is one object). At most 1024 modules are\n"
            "listed; datagrams that are no valid reply are counted in one line on\n"
            "stderr. An address no module can have (the subnet's network or broadcast\n"
            "address, outside the subnet) or a hardware address heard at several\n"
            "addresses is marked after a '!'. No module at all gives exit code 3.\n\n"
            "Examples:\n"
            "  qmnio scan\n  qmnio --json scan --wait 5\n");
        scan->add_option("--wait", request_.waitSeconds,
                         "Seconds to collect replies after the query (0.1-60, default 2)")
            ->transform(secondsInRange(kMinScanWaitSeconds, kMaxScanWaitSeconds))
            ->type_name("SECONDS");

        CLI::App* assign = subcommand(
            "assign", "set-ip", Command::Assign,
            "Give the device with hardware address MAC the new address IP",
            "First qmnio checks that nothing else answers at IP: three ARP probes, about\n"
            "1 s, that change no one's address table. When another device (or this\n"
            "computer) holds IP, it stops with exit code 7 and changes nothing, unless\n"
            "--force is given. IP must lie inside this computer's subnet (else exit\n"
            "code 6). Needs root rights and the system's arp command (/usr/sbin/arp,\n"
            "Debian package net-tools), else exit code 8: the library adds a static\n"
            "ARP entry for IP, which stays after a successful run.\n"
            "Worst case about 27 s: the check, the arp command (up to 5 s), then up to\n"
            "four waits of 5 s and 0.6 s of fixed pauses.\n\n"
            "Examples:\n"
            "  qmnio assign 00-20-4A-84-FE-4C 10.77.0.50\n"
            "  qmnio assign 00-20-4A-84-FE-4C 10.77.0.50 --number 3\n");
        assign->add_option("MAC", request_.mac, "hardware address, e.g. 00-20-4A-84-FE-4C")
            ->required()
            ->transform(hardwareAddress());
        assign->add_option("IP", request_.newIp, "the new address, e.g. 10.77.0.50")
            ->required()
            ->check(newHostAddress());
        // Optional, so without --number the field keeps its default from Request; the help text
        // states that default separately and has to be kept in step with it.
        addDecimal(assign, "--number", request_.number,
                   "number written into the module's configuration (" +
                       rangeText(ranges::MODULE_NUMBER) + ", default 0)",
                   ranges::MODULE_NUMBER);
        assign->add_flag("--force", request_.force,
                         "Assign IP even when something else answers at it (skips the check)");

        CLI::App* firmware = subcommand("firmware", "fw", Command::Firmware,
                                        "Show the device's firmware version text",
                                        "Examples:\n"
                                        "  qmnio firmware 10.77.0.11\n");
        addHosts(firmware);

        CLI::App* aiSet = subcommand(
            "ai-set", "", Command::AiSet, "Write one setting of the analog input device",
            "Settings and their values:\n" + aiSettingList() +
                "\n"
                "Examples:\n"
                "  qmnio ai-set 10.77.0.11 range 2\n  qmnio ai-set 10.77.0.11 samples 10\n");
        addHost(aiSet);
        // The help and the check both draw on aiSettingWords(), so a setting added to aiSettings()
        // appears in both without a change here.
        aiSet->add_option("SETTING", aiSettingName_, joined(aiSettingWords(), "|"))
            ->required()
            ->transform(oneOf(aiSettingWords()));
        // Only the form of the number is checked at this point, because its limits depend on
        // SETTING. finishAiSet() checks the range.
        aiSet->add_option("VALUE", request_.settingValue, "the setting's new value")
            ->required()
            ->transform(decimalNumber());

        CLI::App* aiRead = subcommand(
            "ai-read", "ai", Command::AiRead,
            "Read one analog input channel (" + rangeText(ranges::AI_CHANNEL) + "), or all eight",
            "Without CHANNEL, or with --all, all eight channels are read.\n"
            "A read is two exchanges: the settings, then the conversion. The conversion\n"
            "waits up to 32.5 s instead of 5 s for each piece of the reply when the\n"
            "device's sample count asks for it.\n\n"
            "Examples:\n"
            "  qmnio ai-read 10.77.0.11\n  qmnio ai-read 10.77.0.11 3\n"
            "  qmnio ai-read 10.77.0.11 --all --interval 0.5 --count 10\n");
        addHosts(aiRead);
        addChannelChoice(aiRead, ranges::AI_CHANNEL, "eight");
        aiRead->add_flag(
            "-u,--unsigned", request_.unsignedValues,
            "Show the values as unsigned 16-bit numbers (device in offset-binary mode)");
        addRepeat(aiRead);

        CLI::App* aoWrite = subcommand(
            "ao-write", "", Command::AoWrite,
            "Write one analog output channel, or channels 1 to n with --all",
            "CHANNEL is " + rangeText(ranges::AO_CHANNEL) + ". Values are 12-bit codes, " +
                std::to_string(ranges::AO_VALUE.low) + " to " +
                std::to_string(ranges::AO_VALUE.high) +
                " (a negative value adds\n"
                "4096). With --all and fewer than four values the other channels keep their\n"
                "codes.\n\n"
                "Examples:\n"
                "  qmnio ao-write 10.77.0.11 2 1000\n  qmnio ao-write 10.77.0.11 --all 0 1024 2048 "
                "4095\n");
        addHost(aoWrite);
        // One list takes all the numbers, since the meaning of the first depends on --all, which
        // may also come after them. finishAoWrite() sorts them into channel and values and checks
        // the ranges.
        aoWrite->add_option("VALUES", aoWords_, "CHANNEL VALUE, or with --all: V1 [V2 V3 V4]")
            ->required()
            ->transform(decimalNumber());
        aoWrite->add_flag("--all", aoAll_, "Write channels 1 to n with the values given");

        CLI::App* aoRead =
            subcommand("ao-read", "ao", Command::AoRead,
                       "Read the code of one analog output channel (" +
                           rangeText(ranges::AO_CHANNEL) + "), or all four",
                       "Without CHANNEL, or with --all, all four channels are read.\n\n"
                       "Examples:\n"
                       "  qmnio ao-read 10.77.0.11 2\n  qmnio --json ao-read 10.77.0.11\n");
        addHosts(aoRead);
        addChannelChoice(aoRead, ranges::AO_CHANNEL, "four");
        addRepeat(aoRead);

        CLI::App* aoSet = subcommand("ao-set", "", Command::AoSet,
                                     "Write the analog output's offset-binary setting (0 or 1)",
                                     "Examples:\n"
                                     "  qmnio ao-set 10.77.0.11 offset-binary 1\n");
        addHost(aoSet);
        // The word is checked here and not carried into the request: offset-binary is the one word
        // accepted, so the command alone tells which setting is meant.
        aoSet->add_option("SETTING", aoSettingName_, "offset-binary")
            ->required()
            ->transform(oneOf({"offset-binary"}));
        addRequiredValue(aoSet, "VALUE", request_.settingValue, ranges::AO_OFFSET_BINARY);

        CLI::App* doSet =
            subcommand("do-set", "", Command::DoSet, "Switch the digital output off (0) or on (1)",
                       "Examples:\n"
                       "  qmnio do-set 10.77.0.11 1\n");
        addHost(doSet);
        addRequiredValue(doSet, "STATE", request_.state, ranges::DO_STATE);

        CLI::App* doRead =
            subcommand("do-read", "do", Command::DoRead, "Read the digital output state (0-255)",
                       "Examples:\n"
                       "  qmnio do-read 10.77.0.11\n");
        addHosts(doRead);
        addRepeat(doRead);

        CLI::App* diRead =
            subcommand("di-read", "di", Command::DiRead, "Read the digital input state (0-255)",
                       "Examples:\n"
                       "  qmnio di-read 10.77.0.11\n"
                       "  qmnio di-read 10.77.0.11 --interval 1\n");
        addHosts(diRead);
        addRepeat(diRead);

        CLI::App* pinRead =
            subcommand("pin-read", "pin", Command::PinRead,
                       "Read input 1, input 2, both inputs or the output of a pin I/O model",
                       "PIN defaults to both.\n\n"
                       "Examples:\n"
                       "  qmnio pin-read 10.77.0.11\n  qmnio pin-read 10.77.0.11 out\n");
        addHosts(pinRead);
        // Not required: without PIN, pinName_ keeps "both". Each word accepted here needs an entry
        // in pinSelectNames().
        pinRead->add_option("PIN", pinName_, "in1|in2|both|out (default both)")
            ->transform(oneOf({"in1", "in2", "both", "out"}));
        addRepeat(pinRead);

        CLI::App* pinSet = subcommand("pin-set", "", Command::PinSet,
                                      "Switch the output pin of a pin I/O model off (0) or on (1)",
                                      "Examples:\n"
                                      "  qmnio pin-set 10.77.0.11 1\n");
        addHost(pinSet);
        addRequiredValue(pinSet, "STATE", request_.state, ranges::PIN_STATE);
    }

    // The primary name of the command that word names, or empty.
    std::string commandNamed(const std::string& word) const {
        // check_name() matches aliases as well, so "fw" gives "firmware". The filter replaces
        // CLI11's usual choice of parsed subcommands, which lets this work before anything is
        // parsed.
        const auto named =
            app_.get_subcommands([&word](const CLI::App* sub) { return sub->check_name(word); });
        return named.empty() ? std::string() : named.front()->get_name();
    }

    // The first word that is no option names the command. CLI11 would report
    // a word that names none as "A subcommand is required". Returns the
    // position of that word, or args.size() when it is a command.
    std::size_t unknownCommandAt(const std::vector<std::string>& args) const {
        // For "--json scna" the result is 1, the position of "scna"; for "--json scan" it is 2,
        // the number of words.
        for (std::size_t i = 0; i < args.size(); ++i) {
            // After "--" a leading dash no longer marks an option, so the search stops and CLI11
            // judges what follows.
            if (args[i] == "--") break;
            // The one global option with a value: the value is no command.
            if (args[i] == "--interface") {
                // Steps over the value, and the loop's own increment then moves on to the next
                // word. The spelling --interface=eth1 is a single word and falls under the dash
                // test below.
                ++i;
                continue;
            }
            // Options are skipped whether they exist or not; CLI11 reports the unknown ones.
            if (!args[i].empty() && args[i][0] == '-') continue;
            return commandNamed(args[i]).empty() ? i : args.size();
        }
        return args.size();
    }

    // Finds a real command behind the unknown word, for the error text: "foo scan" searched from 1
    // gives "scan". An alias gives the primary name, and the result is empty when no later word is
    // a command.
    std::string laterCommand(const std::vector<std::string>& args, std::size_t from) const {
        for (std::size_t i = from; i < args.size(); ++i) {
            const std::string name = commandNamed(args[i]);
            if (!name.empty()) return name;
        }
        return {};
    }

    // The primary name of the command being parsed, or empty at the top level.
    std::string selectedCommandName() const {
        // Asks each subcommand whether it was reached, so the name is also available when the
        // parse stopped with an error halfway.
        const auto parsed = app_.get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
        return parsed.empty() ? std::string() : parsed.front()->get_name();
    }

    // Checks that CLI11 cannot express, and the fields derived from raw words.
    void finish() {
        // Without a filter CLI11 lists the parsed subcommands. After a successful parse there is
        // exactly one, so front() has an element to return.
        CLI::App* selected = app_.get_subcommands().front();
        request_.command = commands_.at(selected);
        // Commands without a HOST argument leave host empty, and hosts then stays as it was.
        if (!request_.host.empty()) {
            request_.hosts = takesSeveralHosts(request_.command)
                                 ? splitHostList(request_.host)
                                 : std::vector<std::string>{request_.host};
            request_.host = request_.hosts.front();
        }

        // Only these three commands have words left to interpret; the arguments of the others were
        // checked in full while CLI11 parsed them.
        switch (request_.command) {
            case Command::AiSet: finishAiSet(); break;
            case Command::AoWrite: finishAoWrite(); break;
            case Command::PinRead: request_.pin = pinSelectNames().at(pinName_); break;
            default: break;
        }

        auto repeat = repeats_.find(selected);
        if (repeat != repeats_.end()) {
            const bool countGiven = repeat->second.count->count() > 0;
            const bool intervalGiven = repeat->second.interval->count() > 0;
            // An interval alone means reading until interrupted. An explicit count wins: "--count
            // 3 --interval 5" stays at three reads, and with neither option the count keeps its
            // default.
            if (intervalGiven && !countGiven) request_.count = 0;
        }
    }

    void finishAiSet() {
        // The pointer is used without a test for null, so aiSettingNamed() has to know every word
        // that oneOf(aiSettingWords()) lets through.
        const AiSettingInfo& info = *aiSettingNamed(aiSettingName_);
        request_.aiSetting = info.setting;
        // The refusal names the setting too, because the limits belong to it: with values 0 to 3
        // for range, a 4 gives "must be 0 to 3 for range, not 4".
        if (!info.values.Holds(request_.settingValue)) {
            throw CLI::ValidationError("VALUE", "must be " + std::to_string(info.values.low) +
                                                    " to " + std::to_string(info.values.high) +
                                                    " for " + aiSettingName_ + ", not " +
                                                    std::to_string(request_.settingValue));
        }
    }

    // Turns the list of numbers into channel and values. After "2 1000" channel is 2 and values
    // holds 1000; after "--all 0 1024" channel is 0 and values holds both codes, for channels 1
    // and 2.
    void finishAoWrite() {
        if (aoAll_) {
            const qm::ArgumentRange& count = ranges::AO_COUNT;
            // The number of values is checked before any code, so a list of the wrong length is
            // reported as such even when it also holds a code out of range.
            if (!count.Holds(static_cast<long>(aoWords_.size()))) {
                const std::string span =
                    std::to_string(count.low) + " to " + std::to_string(count.high);
                throw CLI::ValidationError("VALUES",
                                           "--all takes " + span + " values, for channels " + span);
            }
            request_.channel = 0;
            request_.values = aoWords_;
        } else {
            // Without --all exactly two numbers make sense, so a lone value or a third one is
            // refused and not guessed at.
            if (aoWords_.size() != 2) {
                throw CLI::ValidationError(
                    "VALUES", "give CHANNEL VALUE, or --all followed by 1 to 4 values");
            }
            request_.channel = aoWords_[0];
            request_.values = {aoWords_[1]};
            const qm::ArgumentRange& channel = ranges::AO_CHANNEL;
            // CLI11 has only seen to it that this is a decimal integer; whether it is a channel
            // could not be known until --all was ruled out.
            if (!channel.Holds(request_.channel)) {
                throw CLI::ValidationError(
                    "CHANNEL",
                    outsideRange(channel.low, channel.high, std::to_string(request_.channel)));
            }
        }
        // Shared by both forms. The first code out of range ends the check, and its number appears
        // in the message.
        const qm::ArgumentRange& code = ranges::AO_VALUE;
        for (int value : request_.values) {
            if (!code.Holds(value)) {
                throw CLI::ValidationError(
                    "VALUE", outsideRange(code.low, code.high, std::to_string(value)));
            }
        }
    }

    CLI::App app_;
    // CLI11 writes into this while it parses, so after an error it may be half filled; parse()
    // copies it out only on success.
    Request request_;
    std::map<CLI::App*, Command> commands_;
    // Has entries only for commands that called addRepeat(), so a missing entry means that the
    // command does not repeat.
    std::map<CLI::App*, RepeatOptions> repeats_;
    std::string aiSettingName_;
    std::string aoSettingName_;
    // The value used when PIN is left out, so it has to be a key of pinSelectNames().
    std::string pinName_ = "both";
    std::vector<int> aoWords_;
    bool aoAll_ = false;
};

}  // namespace

// The object lives only for this call; the outcome holds copies, so nothing in it points back to
// the parser.
ParseOutcome parseCommandLine(const std::vector<std::string>& args) {
    CommandLine commandLine;
    return commandLine.parse(args);
}

}  // namespace qmnio
