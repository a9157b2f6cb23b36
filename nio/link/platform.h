// The handful of operating-system primitives the link layer needs. Everything
// above this header is platform-neutral: the state machine and every result
// code live in shared code, a platform file only reports what happened.
//
// Each platform folder (link/posix with link/linux, link/windows) implements
// these functions and brings its own socket_handle.h, found through the
// include path that the build sets for that platform. Nothing here keeps
// state between calls: a SocketHandle carries all that belongs to its socket,
// so any number of threads can each work their own socket at once.
#pragma once

#include <cstdint>

#include "qm_interface_choice.h"
#include "socket_handle.h"

namespace qm::platform {

// Starting and releasing the sockets layer. Where the platform has nothing to
// start, StartSocketsLayer always gives Ok and StopSocketsLayer does nothing.
enum class StartResult { Ok, StartFailed, WrongVersion };
StartResult StartSocketsLayer();
void StopSocketsLayer();

using qm::InterfaceEntry;

enum class ListResult { Ok, SocketFailed, QueryFailed };

// Fills at most `capacity` IPv4 entries in the platform's order, with their
// names where the platform gives them.
ListResult ListIpv4Interfaces(InterfaceEntry* entries, int capacity, int* count);

// The value of the QM_NIO_INTERFACE variable: its length, with as much of it
// as fits (and a NUL) in out; -1 when it is unset or empty. A length of size
// or more means the value did not fit.
int ReadInterfaceChoice(char* out, int size);

// Host-name lookup; first IPv4 address. False when nothing is found.
bool LookupHostName(const char* text, std::uint32_t* address);

// True while the handle holds a socket.
bool IsOpen(const SocketHandle& socket);

// No socket is inherited by a child process. Stream sockets come
// non-blocking, ready for the bounded waits. False when none was created.
bool OpenStreamSocket(SocketHandle* socket);
bool OpenDatagramSocket(SocketHandle* socket);
// Creates the readiness notification of a socket. Where the readiness wait
// needs no object of its own this cannot fail.
bool CreateNotifier(SocketHandle& socket);
// Binds the notification to the socket for the kinds a stream needs (data,
// connect completed, closed by peer), or for a datagram socket's data only.
// Either makes the socket non-blocking. Binding again clears what had been
// recorded and re-signals data that is already waiting.
bool WatchStream(SocketHandle& socket);
bool WatchDatagrams(SocketHandle& socket);
bool AllowBroadcast(SocketHandle& socket);
// Closes the socket together with its notification and empties the handle;
// an empty handle is ignored.
void CloseSocket(SocketHandle& socket);
void ShutdownBoth(SocketHandle& socket);

// Starts a connection; true when it completed or is in progress.
bool StartConnect(SocketHandle& socket, std::uint32_t address, int port);

struct Readiness {
    bool timedOut = false;
    bool failed = false;     // the wait itself failed
    bool readable = false;   // data (or end of stream) can be read
    bool connected = false;  // the connection attempt has finished, well or not
};
// Waits at most timeoutMs for the socket. Data that arrived before the call
// count at once. Interrupted waits are resumed against a monotonic deadline.
Readiness WaitReady(SocketHandle& socket, bool forConnect, int timeoutMs);

// Byte counts, or -1 on error. Sends never raise SIGPIPE.
int SendBytes(SocketHandle& socket, const void* data, int len);
int ReceiveBytes(SocketHandle& socket, void* buf, int len);
int SendDatagram(SocketHandle& socket, const void* data, int len, std::uint32_t address, int port);
// Receives one datagram. Returns its length, or -1 on error. A datagram
// longer than `size` gives a length above `size` (its first `size` bytes
// arrive, the rest is lost), so that the caller can refuse it by its length.
int ReceiveDatagram(SocketHandle& socket, void* buf, int size, std::uint32_t* sender);
void TryBindAnyAddress(SocketHandle& socket, int port);

void PauseMilliseconds(int ms);

// Registers handlers that run around every fork() of the process: prepare in
// the forking thread before it, then inParent or inChild after it (a null
// handler is skipped). Where processes do not fork this does nothing.
void WhenProcessForks(void (*prepare)(), void (*inParent)(), void (*inChild)());

// Runs the system's arp command with `-s ip mac` (a static neighbour entry),
// on the interface `on` when it is not null (the one QM_NIO_INTERFACE chose),
// from the system's own location, without a shell, a window or output, and
// waits at most timeoutMs for it, measured from the start on a monotonic
// clock whatever signals arrive. True only when the command ran and reported
// success; false when it is missing, cannot be started, fails, or was killed
// at the bound. The result does not depend on how the caller handles SIGCHLD.
bool RunArpSetCommand(const char* ip, const char* mac, const InterfaceEntry* on, int timeoutMs);
// Runs `arp -d ip` the same way, to take back an entry made above.
bool RunArpDeleteCommand(const char* ip, const InterfaceEntry* on, int timeoutMs);

// A complete entry of the neighbour (ARP) table: the hardware address that an
// IPv4 address resolves to, and whether an administrator (or `arp -s`) made it
// permanent rather than the system learning it.
struct NeighbourEntry {
    std::uint8_t hardware[6] = {};
    bool permanent = false;
};
// Absent also covers entries still being resolved or that failed to resolve:
// they carry no hardware address to keep. Unreadable: the table could not be
// read in full, so nothing is known about the address.
enum class NeighbourLookup { Absent, Found, Unreadable };
// Looks up the complete entry for the dotted address text ip on the
// interface `on`, or on any interface when it is null (the library then works
// where one interface carries IPv4 besides loopback and point-to-point links,
// which keep no neighbour entries, so there is at most one; should there be
// more, the first is reported).
NeighbourLookup ReadNeighbourEntry(const char* ip, const InterfaceEntry* on, NeighbourEntry* out);

}  // namespace qm::platform
