// The few socket calls of the test peers, for POSIX and for Windows Sockets
// alike, so that the same tests run on Linux and, cross-built, under Wine.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

namespace qmtest {

#if defined(_WIN32)
using TestSocket = SOCKET;
constexpr TestSocket kNoTestSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;  // a Windows send raises no signal
constexpr int kCloseOnExec = 0;

// The library releases the sockets layer once for every Qm_Close, also one
// without a Qm_Open before it; the peers of the tests start it often enough
// up front that their own sockets outlive any such release.
inline const bool kSocketsStarted = [] {
    WSADATA data;
    bool ok = true;
    for (int i = 0; i < 1000; ++i) ok = WSAStartup(MAKEWORD(2, 2), &data) == 0 && ok;
    return ok;
}();

inline void CloseTestSocket(TestSocket s) { closesocket(s); }
inline int PollTestSocket(TestSocket s, short events, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    return WSAPoll(&p, 1, ms);
}
inline TestSocket AcceptTestSocket(TestSocket listener) {
    return accept(listener, nullptr, nullptr);
}
inline void SetReceiveTimeout(TestSocket s, int ms) {
    const DWORD value = static_cast<DWORD>(ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof(value));
}
#else
using TestSocket = int;
constexpr TestSocket kNoTestSocket = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kCloseOnExec = SOCK_CLOEXEC;

inline void CloseTestSocket(TestSocket s) { close(s); }
inline int PollTestSocket(TestSocket s, short events, int ms) {
    pollfd p{s, events, 0};
    return poll(&p, 1, ms);
}
inline TestSocket AcceptTestSocket(TestSocket listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
inline void SetReceiveTimeout(TestSocket s, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}
#endif

// Wine binds a datagram socket that asks for one address of an interface to
// all addresses of that interface instead (so that it sees broadcasts), and
// its datagrams then leave from the interface's first address: a peer in a
// test under Wine cannot choose the source of its replies.
inline bool RunningUnderWine() {
#if defined(_WIN32)
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// A socket of the given type bound to address:port (port 0: any free port).
inline TestSocket BoundTestSocket(int type, const std::string& address, int port) {
    const TestSocket s = socket(AF_INET, type | kCloseOnExec, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<unsigned short>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    return s;
}

}  // namespace qmtest
