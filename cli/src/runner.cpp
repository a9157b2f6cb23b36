/*
 * Takes one parsed command from the choice of interface to the exit status. runRequest opens the
 * library, hands the work to a scan, a round over several modules, a repeated read or a single
 * call, and closes the library afterwards; a version request and an assign to a subnet edge end
 * before it is opened. runOnce maps the command to one function, which makes its library call
 * through Caller and returns a Reading. emit prints that Reading and turns it into the exit
 * status. Worker threads fill Readings but leave the printing of results to the thread that
 * started them.
 */
#include "runner.h"

#include "Qm_Nio.h"
#include "exit_codes.h"
#include "hostnet/address_probe.h"
#include "hostnet/address_text.h"
#include "hostnet/host_interface.h"
#include "progress.h"
#include "report.h"
#include "result_codes.h"
#include "scan.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace qmnio {
namespace {

// Every library call goes through here, so that -v can show it with its
// result and duration, and the spinner can cover its wait.
class Caller {
  public:
    // Request and console are held by reference and must outlive the Caller. The spinner depends
    // on progressAllowed alone, which is how the quiet console in runSeveral switches it off.
    Caller(const Request& request, Console& console)
        : request_(request), console_(console), progress_(console.progressAllowed) {}

    // Runs libraryCall on the calling thread and returns its int unchanged. shownCall is mere text
    // for the trace, so it has to be kept in step with the real arguments by hand.
    template <typename Call>
    int call(const std::string& shownCall, Call&& libraryCall) {
        const auto start = std::chrono::steady_clock::now();
        int result;
        {
            // The inner block ends the wait display before the trace line is written, so that the
            // two do not mix on the terminal.
            ProgressScope waiting(progress_, waitLabel());
            result = libraryCall();
        }
        if (request_.verbose) {
            const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            // Reads of several modules trace from several threads.
            const std::lock_guard<std::mutex> oneLineAtATime(traceMutex());
            console_.err << "qmnio: " << shownCall << " -> " << result;
            // Only a negative result is looked up by name; a digital read returns its state, 0 or
            // more, through this same path.
            if (result < 0) console_.err << " " << describeResultCode(result).name;
            console_.err << " (" << millis << " ms)\n" << std::flush;
        }
        return result;
    }

    // The tool's own checks, traced like the library calls under -v.
    hostnet::ProbeResult check(const std::string& shownCheck,
                               const std::function<hostnet::ProbeResult()>& probe) {
        const auto start = std::chrono::steady_clock::now();
        hostnet::ProbeResult result;
        {
            ProgressScope waiting(progress_, "checking that " + request_.newIp + " is free");
            result = probe();
        }
        if (request_.verbose) {
            console_.err << "qmnio: " << shownCheck;
            if (!result.interface.empty()) console_.err << " on " << result.interface;
            console_.err << " -> " << outcomeName(result) << " (" << elapsedMs(start) << " ms)\n"
                         << std::flush;
        }
        return result;
    }

  private:
    // One mutex for all Callers: runSeveral makes a Caller in each thread, so a mutex held as a
    // member would not keep their trace lines apart.
    static std::mutex& traceMutex() {
        static std::mutex mutex;
        return mutex;
    }

    static long long elapsedMs(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    static std::string outcomeName(const hostnet::ProbeResult& result) {
        switch (result.outcome) {
            case hostnet::ProbeResult::Outcome::Free: return "free";
            case hostnet::ProbeResult::Outcome::InUse: return "in use by " + result.holder;
            case hostnet::ProbeResult::Outcome::OutsideSubnet:
                return "not probed (outside the subnet)";
            case hostnet::ProbeResult::Outcome::Failed: return "failed: " + result.problem;
        }
        return {};
    }

    // The label follows the command and not the call in progress, so Qm_Open and Qm_Close are
    // covered by the same words as the command itself.
    std::string waitLabel() const {
        switch (request_.command) {
            case Command::Find: return "looking for " + request_.mac;
            case Command::Assign:
                return "giving " + request_.mac + " the address " + request_.newIp;
            default: return "waiting for " + request_.host;
        }
    }

    const Request& request_;
    Console& console_;
    Progress progress_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string hostCall(const char* name, const Request& request, const std::string& rest = {}) {
    return std::string(name) + "(" + quoted(request.host) + rest + ")";
}

// Fills reading from the status of a call that returns a result code only.
void takeStatus(Reading& reading, const char* call, int result) {
    reading.resultCode = result;
    // failedCall stays unset for 0 and above; exitCodeFor later compares it with "Qm_Open" to
    // choose between two mappings of the code.
    if (result < 0) reading.failedCall = call;
}

Reading readVersion(Caller& caller) {
    Reading reading;
    // The size appears again as 50 in the traced text, so a change here has to be made there too.
    // The text is copied out only on result 0; after a failure the buffer is ignored.
    char text[50] = {};
    takeStatus(reading, "Qm_Get_Dll_Version", caller.call("Qm_Get_Dll_Version(text, 50)", [&] {
        return Qm_Get_Dll_Version(text, sizeof text);
    }));
    if (reading.resultCode == 0) reading.text = text;
    return reading;
}

// Looks up the IP address of the module with the requested MAC address; the answer travels in
// reading.text, as the version texts do.
Reading find(Caller& caller, const Request& request) {
    Reading reading;
    char address[50] = {};
    takeStatus(reading, "Qm_Get_IPAddress",
               caller.call("Qm_Get_IPAddress(" + quoted(request.mac) + ", text, 50)", [&] {
                   return Qm_Get_IPAddress(request.mac.c_str(), address, sizeof address);
               }));
    if (reading.resultCode == 0) reading.text = address;
    return reading;
}

// assign's own check that nothing else holds the address; a refusal comes
// back in the reading, before the library is called.
bool addressIsFree(Caller& caller, const Request& request, Reading& reading) {
    const hostnet::ProbeResult probe = caller.check("ARP probe for " + request.newIp, [&] {
        return hostnet::probeAddress(request.newIp, request.mac);
    });
    switch (probe.outcome) {
        case hostnet::ProbeResult::Outcome::Free:
        case hostnet::ProbeResult::Outcome::OutsideSubnet:  // the library refuses it with its own
                                                            // code
            return true;
        case hostnet::ProbeResult::Outcome::InUse:
            // A refusal sets toolError and leaves resultCode alone, since no library call was
            // made; exitCodeFor therefore tests toolError before it looks at any code.
            reading.toolError = kAddressInUse;
            reading.holder = probe.holder;
            reading.toolMessage = request.newIp + " is already in use by " + probe.holder +
                                  "; nothing was changed (--force assigns it all the same)";
            return false;
        case hostnet::ProbeResult::Outcome::Failed:
            reading.toolError = kAddressCheckFailed;
            reading.needsRights = probe.needsRights;
            reading.toolMessage = "could not check that " + request.newIp +
                                  " is free: " + probe.problem + "; nothing was changed";
            return false;
    }
    // Reached only by an outcome without a case above; it counts as not free, so that assign does
    // not go on to change an address.
    return false;
}

// With force the probe is skipped altogether. Without it, a refused address returns the reading
// just as addressIsFree filled it, and Qm_Set_IPAddress is not called.
Reading assign(Caller& caller, const Request& request) {
    Reading reading;
    if (!request.force && !addressIsFree(caller, request, reading)) return reading;
    const std::string shown = "Qm_Set_IPAddress(" + quoted(request.mac) + ", " +
                              quoted(request.newIp) + ", " + std::to_string(request.number) + ")";
    takeStatus(reading, "Qm_Set_IPAddress", caller.call(shown, [&] {
        return Qm_Set_IPAddress(request.mac.c_str(), request.newIp.c_str(), request.number);
    }));
    return reading;
}

Reading firmware(Caller& caller, const Request& request) {
    Reading reading;
    // The version text is 20 characters; the buffer leaves room for its NUL.
    char text[50] = {};
    takeStatus(reading, "Qm_Get_Firm_Version",
               caller.call(hostCall("Qm_Get_Firm_Version", request, ", text, 50"), [&] {
                   return Qm_Get_Firm_Version(request.host.c_str(), text, sizeof text);
               }));
    if (reading.resultCode == 0) reading.text = text;
    return reading;
}

// The five settings share one signature, so the switch picks a name and a function pointer
// together and a single call serves them all. A new AiSetting needs its own case, because setter
// starts as null and is called without a test.
Reading aiSet(Caller& caller, const Request& request) {
    const char* host = request.host.c_str();
    const int value = request.settingValue;
    const std::string arg = ", " + std::to_string(value);
    const char* name = "";
    int(QM_NIO_CALL * setter)(const char*, int) = nullptr;
    switch (request.aiSetting) {
        case AiSetting::Range:
            name = "Qm_7608_AD_Set_Range";
            setter = Qm_7608_AD_Set_Range;
            break;
        case AiSetting::Speed:
            name = "Qm_7608_AD_Set_ScanSpeed";
            setter = Qm_7608_AD_Set_ScanSpeed;
            break;
        case AiSetting::Interval:
            name = "Qm_7608_AD_Set_ChannelInterval";
            setter = Qm_7608_AD_Set_ChannelInterval;
            break;
        case AiSetting::Samples:
            name = "Qm_7608_AD_Set_NumOfSampling";
            setter = Qm_7608_AD_Set_NumOfSampling;
            break;
        case AiSetting::OffsetBinary:
            name = "Qm_7608_AD_Set_OffsetBinary";
            setter = Qm_7608_AD_Set_OffsetBinary;
            break;
    }
    Reading reading;
    takeStatus(reading, name,
               caller.call(hostCall(name, request, arg), [&] { return setter(host, value); }));
    return reading;
}

// The analog reads come in pairs of the same shape: one channel, or channels
// 1 to `all` at once.
Reading readChannels(Caller& caller, const Request& request, const char* oneName,
                     int(QM_NIO_CALL* one)(const char*, int, short*), const char* allName,
                     int(QM_NIO_CALL* many)(const char*, int, short*), int all) {
    Reading reading;
    const char* host = request.host.c_str();
    // Channel 0 stands for "no single channel" and selects the read of all channels; any other
    // number is passed to the library as it is.
    if (request.channel) {
        short value = 0;
        takeStatus(reading, oneName,
                   caller.call(hostCall(oneName, request,
                                        ", " + std::to_string(request.channel) + ", &value"),
                               [&] { return one(host, request.channel, &value); }));
        if (reading.resultCode == 0) reading.values = {value};
    } else {
        // Eight elements cover the larger of the two callers: aiRead passes 8 for all, aoRead 4. A
        // caller with a larger number needs a larger array, as the library is told all as the
        // count.
        short values[8] = {};
        takeStatus(reading, allName,
                   caller.call(hostCall(allName, request, ", " + std::to_string(all) + ", values"),
                               [&] { return many(host, all, values); }));
        // Copies the first all elements and no more, so an aoRead yields four values and not the
        // unused zeros behind them. Channel n is found at index n - 1.
        if (reading.resultCode == 0) reading.values.assign(values, values + all);
    }
    return reading;
}

Reading aiRead(Caller& caller, const Request& request) {
    return readChannels(caller, request, "Qm_7608_AD_Get", Qm_7608_AD_Get,
                        "Qm_7608_AD_Get_MultiChannel", Qm_7608_AD_Get_MultiChannel, 8);
}

// Writes one channel if request.channel is set, otherwise channels from the first on, as many as
// there are values. The single write takes the front value, so values must not be empty there.
Reading aoWrite(Caller& caller, const Request& request) {
    Reading reading;
    const char* host = request.host.c_str();
    if (request.channel) {
        // The cast keeps the low 16 bits: 40000 would become -25536. The trace is built from the
        // converted value and thus shows what the library receives.
        const short value = static_cast<short>(request.values.front());
        takeStatus(reading, "Qm_7204_DA_Set",
                   caller.call(hostCall("Qm_7204_DA_Set", request,
                                        ", " + std::to_string(request.channel) + ", " +
                                            std::to_string(value)),
                               [&] { return Qm_7204_DA_Set(host, request.channel, value); }));
    } else {
        // Holds at most four values, a limit that request.values must already keep, since the loop
        // below does not test it.
        short values[4] = {};
        std::string shownValues;
        // Fills the array and the trace text side by side: the values 100 and -200 give
        // shownValues "100, -200" and a count of 2, and the last two elements stay 0 and lie
        // outside the count.
        for (std::size_t i = 0; i < request.values.size(); ++i) {
            values[i] = static_cast<short>(request.values[i]);
            shownValues += (i ? ", " : "") + std::to_string(values[i]);
        }
        const int count = static_cast<int>(request.values.size());
        takeStatus(reading, "Qm_7204_DA_Set_MultiChannel",
                   caller.call(hostCall("Qm_7204_DA_Set_MultiChannel", request,
                                        ", " + std::to_string(count) + ", {" + shownValues + "}"),
                               [&] { return Qm_7204_DA_Set_MultiChannel(host, count, values); }));
    }
    return reading;
}

Reading aoRead(Caller& caller, const Request& request) {
    return readChannels(caller, request, "Qm_7204_DA_Get", Qm_7204_DA_Get,
                        "Qm_7204_DA_Get_MultiChannel", Qm_7204_DA_Get_MultiChannel, 4);
}

// Serves the setters that take a host and one int. The caller chooses which field supplies value:
// settingValue for the offset binary switch, state for the digital output and the pin.
Reading setWithState(Caller& caller, const Request& request, const char* name,
                     int(QM_NIO_CALL* setter)(const char*, int), int value) {
    Reading reading;
    takeStatus(reading, name,
               caller.call(hostCall(name, request, ", " + std::to_string(value)),
                           [&] { return setter(request.host.c_str(), value); }));
    return reading;
}

// The digital and pin reads return the state itself, or a negative code.
Reading readState(Caller& caller, const Request& request, const char* name,
                  const std::string& shownArgs, int (*reader)(const Request&)) {
    Reading reading;
    // reader is a plain function pointer, so the lambdas passed in cannot capture anything; they
    // get the request as their argument instead.
    const int result =
        caller.call(hostCall(name, request, shownArgs), [&] { return reader(request); });
    // The sign alone separates failure from data: -1008 becomes a result code with its call, while
    // 0 or 1 becomes the state and leaves resultCode at its default.
    if (result < 0) {
        reading.resultCode = result;
        reading.failedCall = name;
    } else {
        reading.state = result;
    }
    return reading;
}

// Gives the input number for Qm_7x30_Get_Di: In1 is 1, In2 is 2, and whatever else the request
// holds is 0. Out would be 0 as well, which is why pinRead deals with it first.
int pinWhich(PinSelect pin) {
    switch (pin) {
        case PinSelect::In1: return 1;
        case PinSelect::In2: return 2;
        default: return 0;
    }
}

Reading pinRead(Caller& caller, const Request& request) {
    if (request.pin == PinSelect::Out) {
        return readState(caller, request, "Qm_7x30_Get_Do", "",
                         [](const Request& r) { return Qm_7x30_Get_Do(r.host.c_str()); });
    }
    // pinWhich is evaluated twice, once for the trace and once inside the lambda, which cannot
    // capture the first result.
    return readState(
        caller, request, "Qm_7x30_Get_Di", ", " + std::to_string(pinWhich(request.pin)),
        [](const Request& r) { return Qm_7x30_Get_Di(r.host.c_str(), pinWhich(r.pin)); });
}

// Makes one attempt at the command and prints no result. Apart from the version it expects the
// library to be open, and it runs on several threads at once under runSeveral, so the functions it
// calls keep their results in local variables and not in shared ones.
Reading runOnce(Caller& caller, const Request& request) {
    switch (request.command) {
        case Command::Version: return readVersion(caller);
        case Command::Find: return find(caller, request);
        case Command::Assign: return assign(caller, request);
        case Command::Firmware: return firmware(caller, request);
        case Command::AiSet: return aiSet(caller, request);
        case Command::AiRead: return aiRead(caller, request);
        case Command::AoWrite: return aoWrite(caller, request);
        case Command::AoRead: return aoRead(caller, request);
        case Command::AoSet:
            return setWithState(caller, request, "Qm_7204_DA_Set_OffsetBinary",
                                Qm_7204_DA_Set_OffsetBinary, request.settingValue);
        case Command::DoSet:
            return setWithState(caller, request, "Qm_IO_Set_Do", Qm_IO_Set_Do, request.state);
        case Command::DoRead:
            return readState(caller, request, "Qm_IO_Get_Do", "",
                             [](const Request& r) { return Qm_IO_Get_Do(r.host.c_str()); });
        case Command::DiRead:
            return readState(caller, request, "Qm_IO_Get_Di", "",
                             [](const Request& r) { return Qm_IO_Get_Di(r.host.c_str()); });
        case Command::PinRead: return pinRead(caller, request);
        case Command::PinSet:
            return setWithState(caller, request, "Qm_7x30_Set_Do", Qm_7x30_Set_Do, request.state);
        case Command::Scan: break;  // a listing, not one reading: runScan
    }
    return {};
}

// The order of the tests matters: success first, then the tool's own refusals, which carry no
// library code, and last the library's codes. A failed Qm_Open has a mapping of its own, so the
// same code may end in a different status there.
int exitCodeFor(const Reading& reading) {
    if (reading.ok()) return EXIT_OK;
    if (reading.toolError == kAddressInUse) return EXIT_ADDRESS_IN_USE;
    if (!reading.toolError.empty()) return EXIT_NO_RIGHTS;  // the check could not be made
    return reading.failedCall == "Qm_Open" ? exitCodeForOpenFailure(reading.resultCode)
                                           : exitCodeForResult(reading.resultCode);
}

// Prints one result; returns the exit status it stands for. A read of
// several modules labels each text line with its module (JSON has "host").
int emit(const Request& request, const Reading& reading, Console& console) {
    // With --json a failure goes to stdout too, in the same form as a success, so a reader of the
    // output gets one result per attempt.
    if (request.json) {
        console.out << jsonResult(request, reading) << '\n' << std::flush;
    } else if (reading.ok()) {
        std::string line = humanSuccess(request, reading);
        if (request.hosts.size() > 1 && line.rfind(request.host, 0) != 0)
            line = request.host + ": " + line;
        console.out << line << '\n' << std::flush;
    } else {
        console.err << humanFailure(request, reading) << '\n';
        for (const std::string& hint : failureHints(request, reading)) console.err << hint << '\n';
        console.err << std::flush;
    }
    return exitCodeFor(reading);
}

// Reads again and again for --count/--interval, each read started one
// interval after the previous one began; stops at the first failure.
int runRepeated(Caller& caller, const Request& request, Console& console) {
    // A count of 0 means without end and also counts as repeating; a count of 1 is an ordinary
    // single read, whose result carries no time.
    const bool repeating = request.count != 1;
    // The seconds may be a fraction, so they pass through a double before they are cut to whole
    // clock ticks.
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(request.intervalSeconds));
    const auto firstStart = std::chrono::steady_clock::now();
    for (long index = 0; request.count == 0 || index < request.count; ++index) {
        // Due times are counted from the first start, so delays do not add up. With an interval of
        // 2 s and a first read of 3 s, the second read, due at 2 s, starts at once at 3 s, and the
        // third is still due at 4 s.
        if (index > 0) std::this_thread::sleep_until(firstStart + index * interval);
        // The wall clock is for display only; the schedule uses the steady clock, so setting the
        // computer's time does not shift it. The time is taken before the read begins.
        const auto takenAt = std::chrono::system_clock::now();
        Reading reading = runOnce(caller, request);
        if (repeating) reading.time = takenAt;
        const int status = emit(request, reading, console);
        // With a count of 0 this is the only way out of the loop.
        if (status != EXIT_OK) return status;
    }
    return EXIT_OK;
}

// The subnet's network and broadcast address cannot be a module's. Checked
// before the library opens, so that nothing is sent; when the interface
// cannot be told, Qm_Open reports why.
std::string subnetEdgeOfNewAddress(const std::string& ip) {
    const std::optional<std::uint32_t> value = hostnet::dottedValue(ip);
    const hostnet::InterfaceSurvey survey = hostnet::surveyInterfaces();
    // An empty text means "no objection" and also covers an address that does not parse and a
    // survey without exactly one usable interface.
    if (!value || !survey.listed || survey.usable != 1) return {};
    return hostnet::subnetEdgeProblem(*value, ntohl(survey.found.address),
                                      ntohl(survey.found.netmask));
}

// The reads of several modules: each round reads every module at once, one
// thread per module, and prints the results in the order the modules were
// given. A module that fails does not stop the others; the exit status is
// that of the first failure.
int runSeveral(const Request& request, Console& console) {
    const bool repeating = request.count != 1;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(request.intervalSeconds));
    const auto firstStart = std::chrono::steady_clock::now();
    // No spinner: several waits at once have no one line to show.
    Console quiet{console.out, console.err, false};
    // Each module gets a copy of the whole request with its own host. The copies keep the full
    // hosts list, which emit needs to see that lines must be labelled. They are made once and not
    // changed later, so the threads can read them without a lock.
    std::vector<Request> perHost(request.hosts.size(), request);
    for (std::size_t i = 0; i < perHost.size(); ++i) perHost[i].host = request.hosts[i];

    int status = EXIT_OK;
    for (long index = 0; request.count == 0 || index < request.count; ++index) {
        if (index > 0) std::this_thread::sleep_until(firstStart + index * interval);
        const auto takenAt = std::chrono::system_clock::now();
        // Sized before the threads start: each one writes only the element of its own index, so no
        // lock is needed and nothing may resize the vector while they run.
        std::vector<Reading> readings(perHost.size());
        {
            std::vector<std::thread> workers;
            workers.reserve(perHost.size());
            for (std::size_t i = 0; i < perHost.size(); ++i) {
                // i is captured by value because the loop moves on while the thread runs; the rest
                // is captured by reference and stays alive until the join.
                workers.emplace_back([&, i] {
                    Caller caller(perHost[i], quiet);
                    readings[i] = runOnce(caller, perHost[i]);
                });
            }
            // All threads must be joined before the readings are used, and before workers is
            // destroyed, since destroying a joinable std::thread ends the program. A round
            // therefore lasts as long as its slowest module.
            for (std::thread& worker : workers) worker.join();
        }
        for (std::size_t i = 0; i < perHost.size(); ++i) {
            // The whole round shares one time, taken before its threads were started, so results
            // of the same round can be matched.
            if (repeating) readings[i].time = takenAt;
            const int result = emit(perHost[i], readings[i], console);
            // Keeps the first failure across modules and rounds: success, then failure A, then
            // failure B returns A. Later successes do not clear it, and with a count of 0 the loop
            // does not end on a failure.
            if (status == EXIT_OK) status = result;
        }
    }
    return status;
}

}  // namespace

int runRequest(const Request& request, Console& console) {
    // The library, the scan and the address check all read the choice from
    // the environment, so that they cannot disagree about the interface.
    if (!request.interface.empty()) {
        // Has to come before the subnet check and Qm_Open, and before threads are started. The
        // final 1 replaces a value already set; without a choice in the request the environment
        // stays as it was.
        setenv(QM_NIO_INTERFACE_VARIABLE, request.interface.c_str(), 1);
    }
    Caller caller(request, console);
    // The version text needs no network, so it works on any computer.
    if (request.command == Command::Version) return emit(request, readVersion(caller), console);
    if (request.command == Command::Assign) {
        const std::string problem = subnetEdgeOfNewAddress(request.newIp);
        if (!problem.empty()) {
            console.err << "qmnio: assign: IP: " << problem << "\n"
                        << "Run 'qmnio assign --help' for its arguments.\n"
                        << std::flush;
            // Returning here needs no Qm_Close, because the library has not been opened yet.
            return EXIT_USAGE;
        }
    }

    const int opened = caller.call("Qm_Open()", [] { return Qm_Open(); });
    int status;
    if (opened != RC_OK) {
        // A failed open is dressed up as a Reading, so that it is printed like any other failure;
        // exitCodeFor recognises it by the exact text "Qm_Open".
        Reading failure;
        failure.resultCode = opened;
        failure.failedCall = "Qm_Open";
        status = emit(request, failure, console);
    } else if (request.command == Command::Scan) {
        status = runScan(request, console);
    } else if (request.hosts.size() > 1) {
        // Tested before the repeatable reads, since runRepeated looks at request.host alone;
        // runSeveral does its own repeating.
        status = runSeveral(request, console);
    } else if (isRepeatableRead(request.command)) {
        status = runRepeated(caller, request, console);
    } else {
        status = emit(request, runOnce(caller, request), console);
    }
    // Reached after each branch above, a failed open included. Its result shows up in the trace
    // but does not change the status.
    caller.call("Qm_Close()", [] { return Qm_Close(); });
    return status;
}

}  // namespace qmnio
