// qm-gateway under load on a bench network, against a bare loop of our own.
// Every module is polled for its analog inputs and its digital input every
// INTERVAL_MS. The gateway and the bare loop (one thread per module making
// the same two library calls per slot) run in alternating rounds, the order
// reversed every other round, with the same broker and the same subscriber
// running throughout; each run is measured over the same window after the
// same warm-up. Per round it prints:
//   - the load average at the start and the end of the window,
//   - each side's CPU per reading: the gateway's divided by the readings of
//     the window that reached the subscriber, the bare loop's by the readings
//     it made in the window, and their ratio,
//   - for the gateway: the window's scheduled slots and the share delivered,
//     slot -> arrival at the subscriber (p50, p99, max), and over its whole
//     run its own counts, checked to add up: polls = sent + superseded +
//     held by the deadband + failed, sent = delivered to the subscriber,
//     polls + slots skipped = the slots of its life; and the late polls,
//   - the simulators' CPU per module-second, under each side,
//   - the gateway's resident memory at the window's start and end;
// then min, median and max of every figure over the rounds.
//
//   scripts/netbench.sh up qmgwload 64 --devsim build/sim/qm-devsim
//   scripts/netbench.sh exec qmgwload build/bench/bench_gateway_load [SECONDS] [ROUNDS]
//   [INTERVAL_MS] scripts/netbench.sh down qmgwload                          # defaults: 20 5 100
//
// The broker listens on the bench host's address only; the gateway, the bare
// loop and the broker are this program's children and are ended by their pids.
#include <fcntl.h>
#include <mosquitto.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Qm_Nio.h"
#include "bench_modules.h"

namespace {

constexpr int kWarmUpSeconds = 5;
constexpr int kBrokerPort = 18840;
const char kBrokerAddress[] = "10.77.0.1";

double WallMs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

// "2026-12-16T12:00:00.100Z" -> milliseconds since the epoch.
double IsoMs(const char* text) {
    std::tm utc{};
    int millis = 0;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7)
        return -1;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(timegm(&utc)) * 1000.0 + millis;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, STDERR_FILENO);
            dup2(out, STDOUT_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// utime + stime of a process (all its threads), in seconds; 0 when it is gone.
double ProcessCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ProcessRssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double LoadAverage() {
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    }
    return load;
}

// The bench's simulators, from their pid files in the bench's state folder.
std::vector<pid_t> SimulatorPids(const std::string& state) {
    std::vector<pid_t> pids;
    std::set<pid_t> seen;
    if (DIR* folder = opendir(state.c_str())) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pid") != 0) continue;
            std::ifstream file(state + "/" + name);
            pid_t pid = 0;
            if (file >> pid && pid > 0 && seen.insert(pid).second) pids.push_back(pid);
        }
        closedir(folder);
    }
    return pids;
}

double SimulatorsCpu(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (pid_t pid : pids) sum += ProcessCpu(pid);
    return sum;
}

double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5)];
}

// Counters the bare loop keeps in a file both processes map.
struct BareCounters {
    std::atomic<long> readings;
    std::atomic<long> failures;
};

// The bare loop: one thread per module, each calling the library for the
// same two readings on the same staggered grid as the gateway, for `seconds`.
int RunBare(int seconds, int modules, int interval_ms, const char* counter_file) {
    const int fd = open(counter_file, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    void* shared = mmap(nullptr, sizeof(BareCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared == MAP_FAILED) return 1;
    auto* counters = static_cast<BareCounters*>(shared);
    if (Qm_Open() != RC_OK) return 1;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    const auto interval = std::chrono::milliseconds(interval_ms);
    std::vector<std::thread> threads;
    for (int k = 1; k <= modules; ++k) {
        threads.emplace_back([&, k] {
            const std::string host = qmtest::BenchIp(k);
            auto slot = start + interval * (k - 1) / modules;
            short values[8];
            while (slot < end) {
                std::this_thread::sleep_until(slot);
                if (Qm_7608_AD_Get_MultiChannel(host.c_str(), 8, values) == RC_OK)
                    ++counters->readings;
                else
                    ++counters->failures;
                if (Qm_IO_Get_Di(host.c_str()) >= 0)
                    ++counters->readings;
                else
                    ++counters->failures;
                slot += interval;
                while (slot < std::chrono::steady_clock::now()) slot += interval;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    Qm_Close();
    return 0;
}

struct Arrival {
    int module;
    int kind;  // 0 ai, 1 di
    double slotMs;
    double arrivalMs;
};

struct Collector {
    std::mutex mutex;
    std::vector<Arrival> arrivals;

    std::vector<Arrival> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Arrival> taken;
        taken.swap(arrivals);
        return taken;
    }
};

void OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
    const double now = WallMs();
    auto* collector = static_cast<Collector*>(context);
    const char* topic = message->topic;  // qm/mK/ai
    const char* last = std::strrchr(topic, '/');
    if (!last || std::strncmp(topic, "qm/m", 4) != 0) return;
    const int kind = std::strcmp(last + 1, "ai") == 0 ? 0 : 1;
    const int module = std::atoi(topic + 4);
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    const std::size_t at = payload.find("\"time\":\"");
    if (at == std::string::npos || payload.size() < at + 8 + 24) return;
    const double slot = IsoMs(payload.c_str() + at + 8);
    std::lock_guard<std::mutex> lock(collector->mutex);
    collector->arrivals.push_back({module, kind, slot, now});
}

// What one measured run of either side gave.
struct Run {
    double loadStart = 0, loadEnd = 0;
    double cpu = 0;       // seconds, in the window
    double readings = 0;  // gateway: delivered in the window; bare: made in the window
    double simCpu = 0;    // simulators' seconds in the window
    double windowS = 0;
    // gateway only
    long scheduled = 0, deliveredSlots = 0;
    double p50 = 0, p99 = 0, max = 0;
    long lifeDelivered = 0;
    // The gateway's own counts over its run (its closing lines), -1 unknown.
    long lifePolls = -1, lifeLate = -1, lifeSent = -1, lifeSuperseded = -1, lifeHeld = -1,
         lifeFailed = -1, lifeSkipped = -1;
    double lifeS = 0;  // from its start to its stop
    long rssStart = 0, rssEnd = 0;
    long bareFailures = 0;

    double CpuPerReadingUs() const { return readings > 0 ? cpu / readings * 1e6 : 0; }
};

// Sums the gateway's closing lines over the modules: "module m1: P polls (L
// late), S readings sent to the broker, U superseded, H held by the deadband,
// F failed, K slots skipped".
void ReadGatewayTotals(const std::string& log, Run& run) {
    std::ifstream file(log);
    std::string line;
    long sums[7] = {0, 0, 0, 0, 0, 0, 0};
    bool any = false;
    while (std::getline(file, line)) {
        const std::size_t at = line.find(" polls (");
        if (at == std::string::npos) continue;
        const std::size_t colon = line.rfind(": ", at);
        if (colon == std::string::npos) continue;
        long v[7];
        if (std::sscanf(line.c_str() + colon + 2,
                        "%ld polls (%ld late), %ld readings sent to the broker, %ld superseded, "
                        "%ld held by the deadband, %ld failed, %ld slots skipped",
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7)
            continue;
        for (int i = 0; i < 7; ++i) sums[i] += v[i];
        any = true;
    }
    if (!any) return;
    run.lifePolls = sums[0];
    run.lifeLate = sums[1];
    run.lifeSent = sums[2];
    run.lifeSuperseded = sums[3];
    run.lifeHeld = sums[4];
    run.lifeFailed = sums[5];
    run.lifeSkipped = sums[6];
}

// Whether the gateway's counts of its run add up: every poll ends as sent,
// superseded, held by the deadband or failed (after a clean stop nothing
// waits); what was sent reached the subscriber; polls and skipped slots
// together are the slots of its life (give or take the first and the last
// of each series). Prints them and says so; false when they do not.
bool PrintAndCheckTotals(const Run& run, int modules, int interval_ms) {
    if (run.lifePolls < 0) {
        std::printf("  whole gateway run: no counts in its log\n");
        return false;
    }
    const long ends = run.lifeSent + run.lifeSuperseded + run.lifeHeld + run.lifeFailed;
    const long lost = run.lifeSent - run.lifeDelivered;
    const double slots = run.lifeS * 1000.0 / interval_ms * 2 * modules;
    const long counted = run.lifePolls + run.lifeSkipped;
    // Start-up (configuration, connecting) and the stop take slots of their
    // own: a tolerance of a second's worth and one slot per series.
    const double tolerance = 1000.0 / interval_ms * 2 * modules + 2 * modules;
    const bool adds = ends == run.lifePolls;
    const bool arrived = lost == 0;
    const bool slotsAdd = counted <= slots + 2 * modules && counted >= slots - tolerance;
    std::printf(
        "  whole gateway run: %ld polls = %ld sent + %ld superseded + %ld held + %ld failed "
        "(%s); %ld late\n",
        run.lifePolls, run.lifeSent, run.lifeSuperseded, run.lifeHeld, run.lifeFailed,
        adds ? "adds up" : "DOES NOT ADD UP", run.lifeLate);
    std::printf("    %ld sent, %ld delivered to the subscriber (%s)\n", run.lifeSent,
                run.lifeDelivered,
                arrived ? "all" : (std::to_string(lost) + " LOST on the way").c_str());
    std::printf(
        "    %ld polls + %ld slots skipped = %ld, for about %.0f slots in its %.1f s (%s)\n",
        run.lifePolls, run.lifeSkipped, counted, slots, run.lifeS,
        slotsAdd ? "adds up" : "DOES NOT ADD UP");
    return adds && arrived && slotsAdd;
}

// Slots of each series (module, kind) inside [t0, t1) on its own grid (known
// from any of its slots), against the distinct slots that arrived.
void CountSlots(const std::vector<Arrival>& arrivals, int modules, int interval_ms, double t0,
                double t1, Run& run) {
    std::map<std::pair<int, int>, std::vector<double>> series;
    std::vector<double> latencies;
    for (const Arrival& a : arrivals) {
        series[{a.module, a.kind}].push_back(a.slotMs);
        if (a.slotMs >= t0 && a.slotMs < t1) latencies.push_back(a.arrivalMs - a.slotMs);
    }
    for (int k = 1; k <= modules; ++k)
        for (int kind = 0; kind < 2; ++kind) {
            const auto found = series.find({k, kind});
            if (found == series.end()) {
                run.scheduled += static_cast<long>((t1 - t0) / interval_ms);
                continue;
            }
            const double any = found->second.front();
            const double first = any - std::floor((any - t0) / interval_ms) * interval_ms;
            const long slots =
                static_cast<long>(std::floor((t1 - first) / interval_ms)) + (first < t1 ? 1 : 0);
            std::set<long> seen;
            for (double slot : found->second) {
                const long i = std::lround((slot - first) / interval_ms);
                if (i >= 0 && i < slots) seen.insert(i);
            }
            run.scheduled += slots;
            run.deliveredSlots += static_cast<long>(seen.size());
        }
    run.readings = static_cast<double>(latencies.size());
    run.p50 = Percentile(latencies, 0.5);
    run.p99 = Percentile(latencies, 0.99);
    run.max = Percentile(latencies, 1.0);
}

class Benchmark {
  public:
    Benchmark(std::string dir, int modules, int seconds, int interval_ms, std::string self,
              std::vector<pid_t> simulators, Collector& collector)
        : dir_(std::move(dir)),
          modules_(modules),
          seconds_(seconds),
          interval_ms_(interval_ms),
          self_(std::move(self)),
          simulators_(std::move(simulators)),
          collector_(collector) {}

    Run Gateway(int round) {
        const std::string log = dir_ + "/gateway-" + std::to_string(round) + ".log";
        collector_.Take();
        const double started = WallMs();
        const pid_t gateway = Spawn({QM_GATEWAY_PATH, dir_ + "/gateway.yaml"}, log);
        Run run;
        double t0 = 0, t1 = 0;
        Measure(gateway, run, t0, t1);
        run.rssStart = rss_start_;
        run.rssEnd = ProcessRssKiB(gateway);
        // The last slots' messages, then the gateway's own count of its run.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double stopping = WallMs();
        End(gateway);
        run.lifeS = (stopping - started) / 1000.0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<Arrival> arrivals = collector_.Take();
        CountSlots(arrivals, modules_, interval_ms_, t0, t1, run);
        for (const Arrival& a : arrivals)
            if (a.slotMs >= started - interval_ms_) ++run.lifeDelivered;
        ReadGatewayTotals(log, run);
        return run;
    }

    Run Bare() {
        const std::string counters = dir_ + "/bare-counters";
        {
            std::ofstream file(counters, std::ios::binary | std::ios::trunc);
            const std::string zero(4096, '\0');
            file << zero;
        }
        const int fd = open(counters.c_str(), O_RDWR | O_CLOEXEC);
        void* shared =
            mmap(nullptr, sizeof(BareCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        auto* bare_counters = static_cast<BareCounters*>(shared);
        const int lifetime = kWarmUpSeconds + seconds_ + 1;
        const pid_t bare = Spawn({self_, "--bare", std::to_string(lifetime),
                                  std::to_string(modules_), std::to_string(interval_ms_), counters},
                                 dir_ + "/bare.log");
        Run run;
        MeasureBare(bare, run, bare_counters);
        run.bareFailures = bare_counters->failures.load();
        int status = 0;
        waitpid(bare, &status, 0);
        munmap(shared, sizeof(BareCounters));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.readings = 0;
        return run;
    }

  private:
    // Warm-up, then the window: CPU of `pid` and of the simulators, the load.
    void Measure(pid_t pid, Run& run, double& t0, double& t1) {
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
        run.loadStart = LoadAverage();
        rss_start_ = ProcessRssKiB(pid);
        const double sim0 = SimulatorsCpu(simulators_);
        const double cpu0 = ProcessCpu(pid);
        t0 = WallMs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds_));
        t1 = WallMs();
        run.cpu = ProcessCpu(pid) - cpu0;
        run.simCpu = SimulatorsCpu(simulators_) - sim0;
        run.loadEnd = LoadAverage();
        run.windowS = (t1 - t0) / 1000.0;
    }

    // The same for the bare loop, whose readings are counted in the window.
    void MeasureBare(pid_t pid, Run& run, BareCounters* counters) {
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
        run.loadStart = LoadAverage();
        const double sim0 = SimulatorsCpu(simulators_);
        const double cpu0 = ProcessCpu(pid);
        const long readings0 = counters->readings.load();
        const double t0 = WallMs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds_));
        const double t1 = WallMs();
        run.readings = static_cast<double>(counters->readings.load() - readings0);
        run.cpu = ProcessCpu(pid) - cpu0;
        run.simCpu = SimulatorsCpu(simulators_) - sim0;
        run.loadEnd = LoadAverage();
        run.windowS = (t1 - t0) / 1000.0;
    }

    std::string dir_;
    int modules_, seconds_, interval_ms_;
    std::string self_;
    std::vector<pid_t> simulators_;
    Collector& collector_;
    long rss_start_ = 0;
};

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values.front(), Percentile(values, 0.5), values.back()};
}

void PrintSpread(const char* what, const std::vector<double>& values, const char* format) {
    const Spread s = SpreadOf(values);
    std::printf("  %-44s min ", what);
    std::printf(format, s.min);
    std::printf("  median ");
    std::printf(format, s.median);
    std::printf("  max ");
    std::printf(format, s.max);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        if (argc != 6) {
            std::fprintf(stderr, "usage: %s --bare SECONDS MODULES INTERVAL_MS COUNTER_FILE\n",
                         argv[0]);
            return 2;
        }
        return RunBare(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    const char* bench = std::getenv("QM_BENCH_NAME");
    const char* state = std::getenv("QM_BENCH_STATE");
    const char* count = std::getenv("QM_BENCH_MODULES");
    if (!bench || !state || !count) {
        std::fprintf(stderr,
                     "run inside a bench: scripts/netbench.sh exec NAME %s [SECONDS] [ROUNDS] "
                     "[INTERVAL_MS]\n",
                     argv[0]);
        return 2;
    }
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int interval_ms = argc > 3 ? std::max(10, std::atoi(argv[3])) : 100;
    const int modules = std::atoi(count);
    // Bounded whatever happens: every run is warm-up + window + a few seconds.
    alarm(static_cast<unsigned>(rounds * 2 * (kWarmUpSeconds + seconds + 15) + 60));

    char folder[] = "/tmp/qm-gateway-load-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;
    std::ofstream(dir + "/mosquitto.conf")
        << "listener " << kBrokerPort << " " << kBrokerAddress
        << "\nallow_anonymous true\npersistence false\nmax_queued_messages 100000\n";
    {
        std::ofstream config(dir + "/gateway.yaml");
        config << "broker: {host: " << kBrokerAddress << ", port: " << kBrokerPort
               << "}\nmodules:\n";
        for (int k = 1; k <= modules; ++k)
            config << "  - {name: m" << k << ", ip: " << qmtest::BenchIp(k)
                   << ", poll: {ai: {interval_ms: " << interval_ms
                   << "}, di: {interval_ms: " << interval_ms << "}}}\n";
    }
    const pid_t broker = Spawn({"mosquitto", "-c", dir + "/mosquitto.conf"}, dir + "/broker.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    mosquitto_lib_init();
    Collector collector;
    mosquitto* subscriber = mosquitto_new("gateway-load-subscriber", true, &collector);
    mosquitto_message_callback_set(subscriber, OnMessage);
    if (mosquitto_connect(subscriber, kBrokerAddress, kBrokerPort, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot connect to the broker\n");
        End(broker);
        return 1;
    }
    mosquitto_subscribe(subscriber, nullptr, "qm/+/ai", 0);
    mosquitto_subscribe(subscriber, nullptr, "qm/+/di", 0);
    mosquitto_loop_start(subscriber);

    const std::vector<pid_t> simulators = SimulatorPids(state);
    std::printf(
        "modules %d, ai and di every %d ms; %d rounds of the gateway and the bare loop, "
        "each %d s measured after %d s warm-up; %zu simulator process(es)\n",
        modules, interval_ms, rounds, seconds, kWarmUpSeconds, simulators.size());
    std::fflush(stdout);
    Benchmark benchmark(dir, modules, seconds, interval_ms, "/proc/self/exe", simulators,
                        collector);
    std::vector<double> ratios, gatewayUs, bareUs, delivered, p99s, simGateway, simBare, loads;
    bool worked = true, countsAddUp = true;
    for (int round = 1; round <= rounds; ++round) {
        Run gateway, bare;
        // Every other round the bare loop goes first, so that neither side
        // always meets the machine in the state the other left it in.
        if (round % 2 == 1) {
            gateway = benchmark.Gateway(round);
            bare = benchmark.Bare();
        } else {
            bare = benchmark.Bare();
            gateway = benchmark.Gateway(round);
        }
        if (gateway.readings == 0 || bare.readings == 0) worked = false;
        const double ratio =
            bare.CpuPerReadingUs() > 0 ? gateway.CpuPerReadingUs() / bare.CpuPerReadingUs() : 0;
        const double share = 100.0 * static_cast<double>(gateway.deliveredSlots) /
                             static_cast<double>(std::max(gateway.scheduled, 1L));
        const double simGw = gateway.simCpu * 1000.0 / (gateway.windowS * modules);
        const double simBr = bare.simCpu * 1000.0 / (bare.windowS * modules);
        std::printf("round %d (%s first): load %.2f-%.2f / %.2f-%.2f (gateway / bare)\n", round,
                    round % 2 == 1 ? "gateway" : "bare", gateway.loadStart, gateway.loadEnd,
                    bare.loadStart, bare.loadEnd);
        std::printf(
            "  gateway: %.2f s CPU / %.0f readings delivered = %.1f us; bare loop: %.2f s / %.0f "
            "readings (%ld failed) = %.1f us; ratio %.3f\n",
            gateway.cpu, gateway.readings, gateway.CpuPerReadingUs(), bare.cpu, bare.readings,
            bare.bareFailures, bare.CpuPerReadingUs(), ratio);
        std::printf(
            "  slots %ld, delivered %ld (%.3f %%); slot -> subscriber p50 %.1f ms, p99 %.1f ms, "
            "max %.1f ms\n",
            gateway.scheduled, gateway.deliveredSlots, share, gateway.p50, gateway.p99,
            gateway.max);
        if (!PrintAndCheckTotals(gateway, modules, interval_ms)) countsAddUp = false;
        std::printf("  gateway RSS %ld -> %ld KiB\n", gateway.rssStart, gateway.rssEnd);
        std::printf(
            "  simulators: %.3f ms CPU per module-second under the gateway, %.3f under "
            "the bare loop\n",
            simGw, simBr);
        std::fflush(stdout);
        ratios.push_back(ratio);
        gatewayUs.push_back(gateway.CpuPerReadingUs());
        bareUs.push_back(bare.CpuPerReadingUs());
        delivered.push_back(share);
        p99s.push_back(gateway.p99);
        simGateway.push_back(simGw);
        simBare.push_back(simBr);
        loads.push_back(gateway.loadStart);
        loads.push_back(bare.loadStart);
    }
    std::printf("over %d rounds:\n", rounds);
    PrintSpread("CPU per reading, gateway / bare loop", ratios, "%.3f");
    PrintSpread("gateway CPU per delivered reading (us)", gatewayUs, "%.1f");
    PrintSpread("bare loop CPU per reading (us)", bareUs, "%.1f");
    PrintSpread("slots delivered (%)", delivered, "%.3f");
    PrintSpread("slot -> subscriber p99 (ms)", p99s, "%.1f");
    PrintSpread("simulator CPU per module-second (ms), gateway", simGateway, "%.3f");
    PrintSpread("simulator CPU per module-second (ms), bare", simBare, "%.3f");
    PrintSpread("load average at the start of each run", loads, "%.2f");
    std::printf("  the gateway's counts %s\n",
                countsAddUp ? "added up in every round" : "did NOT add up in every round");

    mosquitto_disconnect(subscriber);
    mosquitto_loop_stop(subscriber, false);
    mosquitto_destroy(subscriber);
    mosquitto_lib_cleanup();
    End(broker);
    std::filesystem::remove_all(dir);
    // The figures are for a person to judge; the status only says whether
    // the runs themselves worked (readings arrived, the bare loop read) and
    // the gateway's counts added up.
    return worked && countsAddUp ? 0 : 1;
}
