// Starts the system's arp command for a static neighbour entry: arp.exe from
// the system directory (never a PATH or current-directory lookup), without a
// window, without inherited handles, and waited for with a bound. Changing
// the neighbour table needs an elevated process; without it the command
// fails and so does the call.
#include "link/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace qm::platform {
namespace {

constexpr const char* kArpFile = "\\arp.exe";

// Runs `"<system directory>\arp.exe" <parameters>`. True when it exited with
// status 0 within timeoutMs; a command still running then is ended.
bool RunArp(const char* parameters, int timeoutMs) {
    char program[MAX_PATH];
    const UINT length = GetSystemDirectoryA(program, MAX_PATH);
    if (length == 0 || length + std::strlen(kArpFile) >= MAX_PATH) return false;
    std::snprintf(program + length, MAX_PATH - length, "%s", kArpFile);

    // The program path is quoted, so that a blank in the system directory
    // cannot split it; CreateProcess may write into the command line.
    char commandLine[MAX_PATH + 64];
    const int written =
        std::snprintf(commandLine, sizeof(commandLine), "\"%s\" %s", program, parameters);
    if (written < 0 || written >= static_cast<int>(sizeof(commandLine))) return false;

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    const DWORD waited =
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 0));
    DWORD status = 1;
    if (waited == WAIT_OBJECT_0) {
        if (!GetExitCodeProcess(process.hProcess, &status)) status = 1;
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        status = 1;
    }
    CloseHandle(process.hProcess);
    return status == 0;
}

// The interface's address as the arp command's last parameter, which puts
// the entry on that interface; empty when none was chosen.
void InterfaceParameter(const InterfaceEntry* on, char* out17) {
    out17[0] = '\0';
    if (on == nullptr) return;
    const unsigned char* octets = reinterpret_cast<const unsigned char*>(&on->address);
    std::snprintf(out17, 17, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
}

}  // namespace

bool RunArpSetCommand(const char* ip, const char* mac, const InterfaceEntry* on, int timeoutMs) {
    // The arp command here takes hardware addresses with dashes only; the
    // checked text differs from that form at most in its separators.
    char macDashes[18];
    for (int i = 0; i < 17; ++i) macDashes[i] = mac[i] == ':' ? '-' : mac[i];
    macDashes[17] = '\0';
    char onAddress[17];
    InterfaceParameter(on, onAddress);
    char parameters[64];
    std::snprintf(parameters, sizeof(parameters), "-s %.16s %s %s", ip, macDashes, onAddress);
    return RunArp(parameters, timeoutMs);
}

bool RunArpDeleteCommand(const char* ip, const InterfaceEntry* on, int timeoutMs) {
    char onAddress[17];
    InterfaceParameter(on, onAddress);
    char parameters[48];
    if (on == nullptr) {
        std::snprintf(parameters, sizeof(parameters), "-d %.16s", ip);
    } else {
        std::snprintf(parameters, sizeof(parameters), "-d %.16s %s", ip, onAddress);
    }
    return RunArp(parameters, timeoutMs);
}

}  // namespace qm::platform
