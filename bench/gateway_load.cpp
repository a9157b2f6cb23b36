// qm-gateway under load on a bench network: every module polled for its
// analog inputs and its digital input at 10 Hz, for SECONDS after a warm-up.
// Measures, from a subscriber of the test's own mosquitto broker:
//   - the share of scheduled polls whose reading arrived,
//   - the time from each poll's slot (the payload's "time") to its arrival,
//   - the gateway's CPU per published reading, against a bare loop that calls
//     the library for the same readings on the same schedule (a child
//     process of this program, run afterwards for as long),
//   - the gateway's resident memory over the run.
//
//   scripts/netbench.sh up qmgwload 64 --devsim build/sim/qm-devsim
//   scripts/netbench.sh exec qmgwload build/bench/bench_gateway_load [SECONDS]   # 60
//   scripts/netbench.sh down qmgwload
//
// The broker listens on the bench host's address only; the gateway and the
// broker are this program's children and are ended by their pids.
#include <mosquitto.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Qm_Nio.h"

namespace {

constexpr int kIntervalMs = 100;
constexpr int kWarmUpSeconds = 5;
constexpr int kBrokerPort = 18840;
const char kBrokerAddress[] = "10.77.0.1";

double WallMs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

// "2026-12-16T12:00:00.100Z" -> milliseconds since the epoch.
double IsoMs(const std::string& text) {
    std::tm utc{};
    int millis = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7)
        return -1;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(timegm(&utc)) * 1000.0 + millis;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* out = std::fopen(log.c_str(), "w");
        if (out) {
            dup2(fileno(out), STDERR_FILENO);
            dup2(fileno(out), STDOUT_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void End(pid_t pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// utime + stime of a process, in seconds.
double ProcessCpu(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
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

std::string ModuleIp(int k) { return "10.77.0." + std::to_string(10 + k); }

double Percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5)];
}

// The bare loop: one thread per module, each calling the library for the
// same two readings on the same staggered 100 ms grid as the gateway.
int RunBare(int seconds, int modules) {
    if (Qm_Open() != RC_OK) return 1;
    std::atomic<long> readings{0}, failures{0};
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int k = 1; k <= modules; ++k) {
        threads.emplace_back([&, k] {
            const std::string host = ModuleIp(k);
            auto slot = start + std::chrono::milliseconds(kIntervalMs) * (k - 1) / modules;
            short values[8];
            while (slot < end) {
                std::this_thread::sleep_until(slot);
                if (Qm_7608_AD_Get_MultiChannel(host.c_str(), 8, values) == RC_OK)
                    ++readings;
                else
                    ++failures;
                if (Qm_IO_Get_Di(host.c_str()) >= 0)
                    ++readings;
                else
                    ++failures;
                slot += std::chrono::milliseconds(kIntervalMs);
                while (slot < std::chrono::steady_clock::now())
                    slot += std::chrono::milliseconds(kIntervalMs);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    Qm_Close();
    std::printf("%ld %ld\n", readings.load(), failures.load());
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
};

void OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
    const double now = WallMs();
    auto* collector = static_cast<Collector*>(context);
    const std::string topic = message->topic;  // qm/mK/ai
    const std::size_t slash = topic.rfind('/');
    const int kind = topic.compare(slash + 1, std::string::npos, "ai") == 0 ? 0 : 1;
    const int module = std::atoi(topic.c_str() + 4);
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    const std::size_t at = payload.find("\"time\":\"");
    if (at == std::string::npos) return;
    const double slot = IsoMs(payload.substr(at + 8, 24));
    std::lock_guard<std::mutex> lock(collector->mutex);
    collector->arrivals.push_back({module, kind, slot, now});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--bare") == 0)
        return RunBare(std::atoi(argv[2]), std::atoi(argv[3]));
    const char* bench = std::getenv("QM_BENCH_NAME");
    const char* count = std::getenv("QM_BENCH_MODULES");
    if (!bench || !count) {
        std::fprintf(stderr, "run inside a bench: scripts/netbench.sh exec NAME %s [SECONDS]\n",
                     argv[0]);
        return 2;
    }
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int modules = std::atoi(count);
    alarm(static_cast<unsigned>(3 * seconds + 120));  // bounded whatever happens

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
            config << "  - {name: m" << k << ", ip: " << ModuleIp(k)
                   << ", poll: {ai: {interval_ms: " << kIntervalMs
                   << "}, di: {interval_ms: " << kIntervalMs << "}}}\n";
    }
    const pid_t broker = Spawn({"mosquitto", "-c", dir + "/mosquitto.conf"}, dir + "/broker.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    mosquitto_lib_init();
    Collector collector;
    mosquitto* subscriber = mosquitto_new("gateway-load-subscriber", true, &collector);
    mosquitto_message_callback_set(subscriber, OnMessage);
    if (mosquitto_connect(subscriber, kBrokerAddress, kBrokerPort, 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot connect to the broker\n");
        End(broker, SIGTERM);
        return 1;
    }
    mosquitto_subscribe(subscriber, nullptr, "qm/+/ai", 0);
    mosquitto_subscribe(subscriber, nullptr, "qm/+/di", 0);
    mosquitto_loop_start(subscriber);

    const pid_t gateway = Spawn({QM_GATEWAY_PATH, dir + "/gateway.yaml"}, dir + "/gateway.log");
    std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
    const double t0 = WallMs();
    const double cpu0 = ProcessCpu(gateway);
    std::vector<long> rss{ProcessRssKiB(gateway)};
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (s % 5 == 0) rss.push_back(ProcessRssKiB(gateway));
    }
    const double t1 = WallMs();
    const double cpu1 = ProcessCpu(gateway);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last slots' messages
    End(gateway, SIGTERM);
    mosquitto_disconnect(subscriber);
    mosquitto_loop_stop(subscriber, false);
    mosquitto_destroy(subscriber);
    mosquitto_lib_cleanup();
    End(broker, SIGTERM);

    // Scheduled slots inside [t0, t1) per module and kind, on each series' own
    // grid (known from any of its slots), against the slots that arrived.
    std::map<std::pair<int, int>, std::vector<double>> series;
    std::vector<double> latencies;
    for (const Arrival& a : collector.arrivals) {
        series[{a.module, a.kind}].push_back(a.slotMs);
        if (a.slotMs >= t0 && a.slotMs < t1) latencies.push_back(a.arrivalMs - a.slotMs);
    }
    long scheduled = 0, arrived = 0;
    for (int k = 1; k <= modules; ++k)
        for (int kind = 0; kind < 2; ++kind) {
            const auto found = series.find({k, kind});
            if (found == series.end()) {
                scheduled += static_cast<long>((t1 - t0) / kIntervalMs);
                continue;
            }
            const double any = found->second.front();
            const double first = any - std::floor((any - t0) / kIntervalMs) * kIntervalMs;
            const long slots =
                static_cast<long>(std::floor((t1 - first) / kIntervalMs)) + (first < t1 ? 1 : 0);
            std::vector<long> seen;
            for (double slot : found->second)
                if (slot >= t0 - 1 && slot < t1)
                    seen.push_back(std::lround((slot - first) / kIntervalMs));
            std::sort(seen.begin(), seen.end());
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            scheduled += slots;
            arrived += static_cast<long>(std::count_if(
                seen.begin(), seen.end(), [&](long i) { return i >= 0 && i < slots; }));
        }
    const double gatewayCpu = cpu1 - cpu0;
    const double window = (t1 - t0) / 1000.0;

    // The bare loop, for as long, in a child process whose CPU wait4 reports.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t bare = fork();
    if (bare == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execl("/proc/self/exe", argv[0], "--bare", std::to_string(seconds).c_str(),
              std::to_string(modules).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char text[64] = {};
    const ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(bare, &status, 0, &usage);
    long bareReadings = 0, bareFailures = 0;
    if (got <= 0 || std::sscanf(text, "%ld %ld", &bareReadings, &bareFailures) != 2 ||
        bareReadings == 0) {
        std::fprintf(stderr, "the bare loop failed\n");
        return 1;
    }
    const double bareCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                           usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;

    const double perReading =
        gatewayCpu / static_cast<double>(std::max<std::size_t>(latencies.size(), 1));
    const double barePerReading = bareCpu / static_cast<double>(bareReadings);
    std::printf("modules %d, ai and di every %d ms, %.1f s measured after %d s warm-up\n", modules,
                kIntervalMs, window, kWarmUpSeconds);
    std::printf(
        "scheduled polls %ld, published and received %ld: %.3f %%\n", scheduled, arrived,
        100.0 * static_cast<double>(arrived) / static_cast<double>(std::max(scheduled, 1L)));
    std::printf(
        "slot -> arrival at a subscriber: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu readings)\n",
        Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0),
        latencies.size());
    std::printf(
        "gateway CPU %.2f s = %.1f us per reading; bare loop %.2f s for %ld readings (%ld failed) "
        "= %.1f us; "
        "ratio %.2f\n",
        gatewayCpu, perReading * 1e6, bareCpu, bareReadings, bareFailures, barePerReading * 1e6,
        perReading / barePerReading);
    std::printf("gateway RSS KiB every 5 s:");
    for (long kib : rss) std::printf(" %ld", kib);
    std::printf("\n");
    std::filesystem::remove_all(dir);
    // The figures are for a person to judge; the status only says whether
    // the run itself worked (readings arrived, the bare loop read).
    return arrived > 0 ? 0 : 1;
}
