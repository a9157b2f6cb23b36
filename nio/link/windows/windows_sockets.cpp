// Windows Sockets 2 implementation of the socket primitives: event objects as
// the bounded readiness wait, SIO_GET_INTERFACE_LIST for the interface list.
//
// An event object is bound to its socket (WSAEventSelect) once for the whole
// life of a stream connection: binding again clears what had been recorded,
// and a completed connect or a close could be lost. WSAEnumNetworkEvents
// fetches and clears the recorded kinds, so the kinds fetched but not yet
// consumed are kept beside the event: data reported together with the
// connect completion count at the next wait, and a close reported once stays
// reported.
#include "link/platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>

namespace qm::platform {
namespace {

static_assert(sizeof(INTERFACE_INFO) == 76, "the interface list has entries of 76 bytes");

constexpr int kMaxInterfaces = 20;

// The library has at most one socket with a notification at a time; the
// table leaves room for a test that holds a few.
constexpr int kWatchSlots = 4;

struct Watched {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;
    long pending = 0;  // kinds fetched from the event and not yet consumed
};

Watched g_watched[kWatchSlots];

Watched* FindWatched(SocketHandle socket) {
    for (Watched& w : g_watched) {
        if (w.socket == socket && w.event != WSA_INVALID_EVENT) return &w;
    }
    return nullptr;
}

sockaddr_in MakeAddress(std::uint32_t address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
    return sa;
}

// A socket that no child process inherits. Systems before Windows 7 SP1 do
// not know the flag; there the handle is made non-inheritable afterwards.
SOCKET OpenUninherited(int type, int protocol) {
    SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET) {
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        }
    }
    return s;
}

bool HasWanted(long pending, bool forConnect) {
    return forConnect ? (pending & FD_CONNECT) != 0 : (pending & (FD_READ | FD_CLOSE)) != 0;
}

}  // namespace

StartResult StartSocketsLayer() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        WSACleanup();
        return StartResult::StartFailed;
    }
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        return StartResult::WrongVersion;
    }
    return StartResult::Ok;
}

void StopSocketsLayer() { WSACleanup(); }

ListResult ListIpv4Interfaces(InterfaceEntry* entries, int capacity, int* count) {
    *count = 0;
    const SOCKET query = OpenUninherited(SOCK_DGRAM, IPPROTO_UDP);
    if (query == INVALID_SOCKET) return ListResult::SocketFailed;

    INTERFACE_INFO list[kMaxInterfaces];
    DWORD filled = 0;
    if (WSAIoctl(query, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof(list), &filled, nullptr,
                 nullptr) == SOCKET_ERROR) {
        closesocket(query);
        return ListResult::QueryFailed;
    }
    closesocket(query);
    const int listed = static_cast<int>(filled / sizeof(INTERFACE_INFO));
    for (int i = 0; i < listed && *count < capacity; ++i) {
        InterfaceEntry entry;
        entry.address = list[i].iiAddress.AddressIn.sin_addr.s_addr;
        entry.netmask = list[i].iiNetmask.AddressIn.sin_addr.s_addr;
        entry.loopback = (list[i].iiFlags & IFF_LOOPBACK) != 0;
        entry.pointToPoint = (list[i].iiFlags & IFF_POINTTOPOINT) != 0;
        entries[(*count)++] = entry;
    }
    return ListResult::Ok;
}

std::uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

bool LookupHostName(const char* text, std::uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

void FormatDottedAddress(std::uint32_t address, char* text16) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(text16, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

SocketHandle OpenStreamSocket() {
    const SOCKET s = OpenUninherited(SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

SocketHandle OpenDatagramSocket() {
    const SOCKET s = OpenUninherited(SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

bool CreateNotifier(SocketHandle socket) {
    for (Watched& w : g_watched) {
        if (w.event != WSA_INVALID_EVENT) continue;
        w.event = WSACreateEvent();
        if (w.event == WSA_INVALID_EVENT) return false;
        w.socket = static_cast<SOCKET>(socket);
        w.pending = 0;
        return true;
    }
    return false;
}

bool WatchStream(SocketHandle socket) {
    Watched* w = FindWatched(socket);
    if (w == nullptr) return false;
    w->pending = 0;
    return WSAEventSelect(w->socket, w->event, FD_READ | FD_CONNECT | FD_CLOSE) == 0;
}

bool WatchDatagrams(SocketHandle socket) {
    Watched* w = FindWatched(socket);
    if (w == nullptr) return false;
    // Selecting again clears what was recorded; a datagram that is already
    // waiting is signalled again at once.
    w->pending = 0;
    return WSAEventSelect(w->socket, w->event, FD_READ) == 0;
}

bool AllowBroadcast(SocketHandle socket) {
    const BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_BROADCAST,
                      reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

void CloseSocket(SocketHandle socket) {
    if (socket == kNoSocket) return;
    if (Watched* w = FindWatched(socket)) {
        WSACloseEvent(w->event);
        *w = Watched{};
    }
    closesocket(static_cast<SOCKET>(socket));
}

void ShutdownBoth(SocketHandle socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

bool StartConnect(SocketHandle socket, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) {
        return true;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

Readiness WaitReady(SocketHandle socket, bool forConnect, int timeoutMs) {
    Readiness ready;
    Watched* w = FindWatched(socket);
    if (w == nullptr) {
        ready.failed = true;
        return ready;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
    while (!HasWanted(w->pending, forConnect)) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        const DWORD rc = WSAWaitForMultipleEvents(1, &w->event, FALSE, left, FALSE);
        if (rc == WSA_WAIT_TIMEOUT) {
            ready.timedOut = true;
            return ready;
        }
        if (rc != WSA_WAIT_EVENT_0) {
            ready.failed = true;
            return ready;
        }
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(w->socket, w->event, &events) != 0) {
            ready.failed = true;
            return ready;
        }
        w->pending |= events.lNetworkEvents;
        // A signal without a kind this wait looks for (possible only with a
        // kind that was recorded earlier) waits on for the time that is left.
        if (!HasWanted(w->pending, forConnect) && left == 0) {
            ready.timedOut = true;
            return ready;
        }
    }
    // The connect completion is reported once; a refused connection counts as
    // completed here too, as on the other platforms.
    ready.connected = forConnect && (w->pending & FD_CONNECT) != 0;
    w->pending &= ~FD_CONNECT;
    // End of stream is readable too: the receive then reports 0 bytes.
    ready.readable = (w->pending & (FD_READ | FD_CLOSE)) != 0;
    return ready;
}

int SendBytes(SocketHandle socket, const void* data, int len) {
    const int n = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int ReceiveBytes(SocketHandle socket, void* buf, int len) {
    // A receive re-enables the data notification: when more is waiting, the
    // event is signalled again, so the recorded data kind is consumed here.
    if (Watched* w = FindWatched(socket)) w->pending &= ~FD_READ;
    const int n = recv(static_cast<SOCKET>(socket), static_cast<char*>(buf), len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int SendDatagram(SocketHandle socket, const void* data, int len, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const int n = sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), len, 0,
                         reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return n == SOCKET_ERROR ? -1 : n;
}

int ReceiveDatagram(SocketHandle socket, void* buf, int size, std::uint32_t* sender) {
    if (Watched* w = FindWatched(socket)) w->pending &= ~FD_READ;
    sockaddr_in from{};
    int fromLen = sizeof(from);
    // A datagram longer than size fails with WSAEMSGSIZE instead of arriving cut.
    const int n = recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(buf), size, 0,
                           reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n == SOCKET_ERROR || n > size) return -1;
    *sender = from.sin_addr.s_addr;
    return n;
}

void TryBindAnyAddress(SocketHandle socket, int port) {
    const sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
    (void)bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

void PauseMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms > 0 ? ms : 0)); }

}  // namespace qm::platform
