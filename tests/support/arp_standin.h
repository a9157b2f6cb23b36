// The recording stand-in for the system's arp command that the test runners
// put in place: tests/tools/private_net_arp.sh on Linux (a mount namespace),
// tests/windows/wine_run.sh with QM_WINE_ARP under Wine (the prefix's system
// folder). It records every call and can be told to fail or to hang.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <winsock2.h>
#else
#include <sys/stat.h>
#endif

namespace qmtest {

class ArpStandIn {
  public:
    // False when the test does not run under a runner with the stand-in.
    static bool Present() {
#if defined(_WIN32)
        // (Wine's prefix always has a file arp.exe: its built-in program.)
        return std::getenv("QM_WINE_ARP") != nullptr;
#else
        return std::getenv("QM_ARP_STANDIN") != nullptr;
#endif
    }

    // Forgets the calls so far and makes the stand-in succeed again.
    static void Reset() {
        std::remove(Path("calls").c_str());
        std::remove(Path("mode").c_str());
        Startable(true);
    }

    // "fail" or "hang"; anything else succeeds.
    static void SetMode(const std::string& mode) {
        std::ofstream(Path("mode"), std::ios::binary) << mode;
    }

    // Makes the command impossible to start (and possible again).
    static void Startable(bool yes) {
#if defined(_WIN32)
        const std::string on = Program(), off = Program() + ".off";
        if (yes) {
            MoveFileA(off.c_str(), on.c_str());
        } else {
            MoveFileA(on.c_str(), off.c_str());
        }
#else
        chmod(Path("arp").c_str(), yes ? 0755 : 0644);
#endif
    }

    // One record per call, in order. On Linux "arguments|fd0|fd1|fd2" (the
    // targets of the standard descriptors); on Windows the whole command
    // line as the library wrote it.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        std::ifstream file(Path("calls"), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) calls.push_back(line);
        return calls;
    }

    // The record that `-s ip mac` leaves, for a mac that the caller wrote
    // with either separator; the descriptors are expected on /dev/null.
    static std::string SetRecord(const std::string& ip, std::string mac) {
#if defined(_WIN32)
        for (char& c : mac) c = c == ':' ? '-' : c;
        return "\"" + Program() + "\" -s " + ip + " " + mac + " ";
#else
        for (char& c : mac) c = c == '-' ? ':' : c;
        return "-s " + ip + " " + mac + kNullDescriptors;
#endif
    }
    static std::string DeleteRecord(const std::string& ip) {
#if defined(_WIN32)
        return "\"" + Program() + "\" -d " + ip;
#else
        return "-d " + ip + kNullDescriptors;
#endif
    }
    // The same on the interface that QM_NIO_INTERFACE chose: by its name on
    // Linux (-i), by its address on Windows (the last parameter).
    static std::string SetRecordOn(const std::string& ip, std::string mac,
                                   const std::string& interfaceName,
                                   const std::string& interfaceAddress) {
#if defined(_WIN32)
        (void)interfaceName;
        for (char& c : mac) c = c == ':' ? '-' : c;
        return "\"" + Program() + "\" -s " + ip + " " + mac + " " + interfaceAddress;
#else
        (void)interfaceAddress;
        for (char& c : mac) c = c == '-' ? ':' : c;
        return "-i " + interfaceName + " -s " + ip + " " + mac + kNullDescriptors;
#endif
    }
    static std::string DeleteRecordOn(const std::string& ip, const std::string& interfaceName,
                                      const std::string& interfaceAddress) {
#if defined(_WIN32)
        (void)interfaceName;
        return "\"" + Program() + "\" -d " + ip + " " + interfaceAddress;
#else
        (void)interfaceAddress;
        return "-i " + interfaceName + " -d " + ip + kNullDescriptors;
#endif
    }

  private:
#if defined(_WIN32)
    static std::string Program() {
        char system[MAX_PATH];
        const UINT n = GetSystemDirectoryA(system, MAX_PATH);
        return std::string(system, n) + "\\arp.exe";
    }
    static std::string Path(const std::string& name) {
        return name == "calls" ? "C:\\arp-calls.txt" : "C:\\arp-mode.txt";
    }
#else
    static constexpr const char* kNullDescriptors = "|/dev/null|/dev/null|/dev/null";
    static std::string Path(const std::string& name) {
        const char* dir = std::getenv("QM_ARP_STANDIN");
        return std::string(dir ? dir : "/nonexistent") + "/" + name;
    }
#endif
};

}  // namespace qmtest
