// The modules of the bench a test or benchmark runs on (scripts/netbench.sh
// exec): module K's hardware address and IPv4 address, read from the table
// the bench script wrote ("K MAC IP" per line, its path in
// QM_BENCH_MODULE_TABLE). The script alone decides the mapping; nothing here
// computes an address from K.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmtest {

class BenchModules {
  public:
    // The table of the bench this process runs in, read once.
    static const BenchModules& Current() {
        static const BenchModules table = Read();
        return table;
    }

    // Reads the table at `path`; throws std::runtime_error when it is
    // missing or a line is not "K MAC IP" in order from 1.
    explicit BenchModules(const std::string& path) {
        std::ifstream file(path);
        if (!file) throw std::runtime_error("bench module table " + path + " cannot be read");
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream words(line);
            int k = 0;
            Entry entry;
            if (!(words >> k >> entry.mac >> entry.ip) || k != count() + 1 ||
                entry.mac.size() != 17)
                throw std::runtime_error("bench module table " + path + ": bad line '" + line +
                                         "'");
            entries_.push_back(entry);
        }
    }

    int count() const { return static_cast<int>(entries_.size()); }

    // "02-11-22-33-44-01" (upper case; `separator` between the pairs).
    std::string Mac(int k, char separator = '-') const {
        std::string mac = At(k).mac;
        for (std::size_t i = 2; i < mac.size(); i += 3) mac[i] = separator;
        return mac;
    }

    // "10.77.0.11": the address the module starts at.
    const std::string& Ip(int k) const { return At(k).ip; }

  private:
    struct Entry {
        std::string mac;
        std::string ip;
    };

    static BenchModules Read() {
        const char* path = std::getenv("QM_BENCH_MODULE_TABLE");
        if (!path || !*path)
            throw std::runtime_error(
                "QM_BENCH_MODULE_TABLE is not set: run through scripts/netbench.sh exec");
#if defined(_WIN32)
        // Under Wine the bench's Linux path is reached through drive Z:.
        if (path[0] == '/') return BenchModules(std::string("Z:") + path);
#endif
        return BenchModules(path);
    }

    const Entry& At(int k) const {
        if (k < 1 || k > count())
            throw std::out_of_range("module " + std::to_string(k) + " is not on the bench (" +
                                    std::to_string(count()) + " modules)");
        return entries_[static_cast<std::size_t>(k - 1)];
    }

    std::vector<Entry> entries_;
};

// Shorthands for the bench this process runs in.
inline std::string BenchMac(int k, char separator = '-') {
    return BenchModules::Current().Mac(k, separator);
}
inline std::string BenchIp(int k) { return BenchModules::Current().Ip(k); }

}  // namespace qmtest
