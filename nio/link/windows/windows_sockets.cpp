// Windows Sockets 2 implementation of the socket primitives: event objects as
// the bounded readiness wait, SIO_GET_INTERFACE_LIST for the interface list.
//
// Every socket has its own event object, kept in its SocketHandle together
// with the kinds fetched from it and not yet consumed; nothing is shared
// between sockets, so calls on different threads never meet here. The event
// is bound to its socket (WSAEventSelect) once for the whole life of a stream
// connection: binding again clears what had been recorded, and a completed
// connect or a close could be lost. WSAEnumNetworkEvents fetches and clears
// the recorded kinds, so data reported together with the connect completion
// count at the next wait, and a close reported once stays reported.
#include "link/platform.h"
#include "link/windows/windows_interface_names.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace qm::platform {
namespace {

static_assert(sizeof(INTERFACE_INFO) == 76, "the interface list has entries of 76 bytes");
static_assert(sizeof(WSAEVENT) == sizeof(void*), "an event object fits the handle's slot");

SOCKET Native(const SocketHandle& socket) { return static_cast<SOCKET>(socket.socket); }
WSAEVENT Event(const SocketHandle& socket) { return static_cast<WSAEVENT>(socket.event); }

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

    INTERFACE_INFO list[MAX_INTERFACES];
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
    NameInterfaces(entries, *count);
    return ListResult::Ok;
}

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

bool IsOpen(const SocketHandle& socket) { return Native(socket) != INVALID_SOCKET; }

bool OpenStreamSocket(SocketHandle* socket) {
    *socket = SocketHandle{};
    socket->socket = static_cast<std::uintptr_t>(OpenUninherited(SOCK_STREAM, IPPROTO_TCP));
    return IsOpen(*socket);
}

bool OpenDatagramSocket(SocketHandle* socket) {
    *socket = SocketHandle{};
    socket->socket = static_cast<std::uintptr_t>(OpenUninherited(SOCK_DGRAM, IPPROTO_UDP));
    return IsOpen(*socket);
}

bool CreateNotifier(SocketHandle& socket) {
    const WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return false;
    socket.event = event;
    socket.pending = 0;
    return true;
}

bool WatchStream(SocketHandle& socket) {
    if (socket.event == nullptr) return false;
    socket.pending = 0;
    return WSAEventSelect(Native(socket), Event(socket), FD_READ | FD_CONNECT | FD_CLOSE) == 0;
}

bool WatchDatagrams(SocketHandle& socket) {
    if (socket.event == nullptr) return false;
    // Selecting again clears what was recorded; a datagram that is already
    // waiting is signalled again at once.
    socket.pending = 0;
    return WSAEventSelect(Native(socket), Event(socket), FD_READ) == 0;
}

bool AllowBroadcast(SocketHandle& socket) {
    const BOOL on = TRUE;
    return setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                      sizeof(on)) == 0;
}

void CloseSocket(SocketHandle& socket) {
    if (socket.event != nullptr) WSACloseEvent(Event(socket));
    if (IsOpen(socket)) closesocket(Native(socket));
    socket = SocketHandle{};
}

void ShutdownBoth(SocketHandle& socket) { shutdown(Native(socket), SD_BOTH); }

bool StartConnect(SocketHandle& socket, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (connect(Native(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) {
        return true;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

Readiness WaitReady(SocketHandle& socket, bool forConnect, int timeoutMs) {
    Readiness ready;
    if (socket.event == nullptr) {
        ready.failed = true;
        return ready;
    }
    WSAEVENT event = Event(socket);
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
    while (!HasWanted(socket.pending, forConnect)) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        const DWORD rc = WSAWaitForMultipleEvents(1, &event, FALSE, left, FALSE);
        if (rc == WSA_WAIT_TIMEOUT) {
            ready.timedOut = true;
            return ready;
        }
        if (rc != WSA_WAIT_EVENT_0) {
            ready.failed = true;
            return ready;
        }
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(Native(socket), event, &events) != 0) {
            ready.failed = true;
            return ready;
        }
        socket.pending |= events.lNetworkEvents;
        // A signal without a kind this wait looks for (possible only with a
        // kind that was recorded earlier) waits on for the time that is left.
        if (!HasWanted(socket.pending, forConnect) && left == 0) {
            ready.timedOut = true;
            return ready;
        }
    }
    // The connect completion is reported once; a refused connection counts as
    // completed here too, as on the other platforms.
    ready.connected = forConnect && (socket.pending & FD_CONNECT) != 0;
    socket.pending &= ~FD_CONNECT;
    // End of stream is readable too: the receive then reports 0 bytes.
    ready.readable = (socket.pending & (FD_READ | FD_CLOSE)) != 0;
    return ready;
}

int SendBytes(SocketHandle& socket, const void* data, int len) {
    const int n = send(Native(socket), static_cast<const char*>(data), len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int ReceiveBytes(SocketHandle& socket, void* buf, int len) {
    // A receive re-enables the data notification: when more is waiting, the
    // event is signalled again, so the recorded data kind is consumed here.
    socket.pending &= ~FD_READ;
    const int n = recv(Native(socket), static_cast<char*>(buf), len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int SendDatagram(SocketHandle& socket, const void* data, int len, std::uint32_t address, int port) {
    const sockaddr_in sa = MakeAddress(address, port);
    const int n = sendto(Native(socket), static_cast<const char*>(data), len, 0,
                         reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return n == SOCKET_ERROR ? -1 : n;
}

int ReceiveDatagram(SocketHandle& socket, void* buf, int size, std::uint32_t* sender) {
    socket.pending &= ~FD_READ;
    sockaddr_in from{};
    int fromLen = sizeof(from);
    const int n = recvfrom(Native(socket), static_cast<char*>(buf), size, 0,
                           reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n == SOCKET_ERROR) {
        // A datagram longer than size fails with WSAEMSGSIZE after its first
        // size bytes arrived; its real length is not reported, only that it
        // was longer.
        if (WSAGetLastError() != WSAEMSGSIZE) return -1;
        *sender = from.sin_addr.s_addr;
        return size + 1;
    }
    *sender = from.sin_addr.s_addr;
    return n;
}

void TryBindAnyAddress(SocketHandle& socket, int port) {
    const sockaddr_in sa = MakeAddress(htonl(INADDR_ANY), port);
    (void)bind(Native(socket), reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
}

void PauseMilliseconds(int ms) { Sleep(static_cast<DWORD>(ms > 0 ? ms : 0)); }

}  // namespace qm::platform
