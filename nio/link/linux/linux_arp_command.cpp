// Starts the system's arp command for a static neighbour entry. The command is
// started directly (no shell, so no text can change what runs), from the
// system's own location (no PATH search), with an empty environment, its three
// standard descriptors on /dev/null, and every other descriptor closed.
#include "link/platform.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qm::platform {
namespace {

const char* FindArpProgram() {
    static const char* const kLocations[] = {"/usr/sbin/arp", "/sbin/arp"};
    for (const char* path : kLocations) {
        if (access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Milliseconds left until deadline, never below 0.
int LeftMs(long long deadline) {
    const long long left = deadline - MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// What the command was asked to do, for the neighbour table check.
struct ArpRequest {
    const char* ip;
    const char* macColons;     // null for a delete
    const InterfaceEntry* on;  // null: any interface
};

// True when the neighbour table holds a permanent entry for ip with that
// hardware address (mac null: when it holds no complete entry for ip).
bool NeighbourTableShows(const ArpRequest& request) {
    NeighbourEntry entry;
    const NeighbourLookup lookup = ReadNeighbourEntry(request.ip, request.on, &entry);
    if (request.macColons == nullptr) return lookup == NeighbourLookup::Absent;
    if (lookup != NeighbourLookup::Found || !entry.permanent) return false;
    char hardware[18];
    std::snprintf(hardware, sizeof(hardware), "%02x:%02x:%02x:%02x:%02x:%02x", entry.hardware[0],
                  entry.hardware[1], entry.hardware[2], entry.hardware[3], entry.hardware[4],
                  entry.hardware[5]);
    return strcasecmp(hardware, request.macColons) == 0;
}

// Waits for a child made with a pidfd and exit signal 0, bounded by the
// deadline whatever signals arrive; a child still running then is killed.
// It is always reaped, so no zombie stays behind. True when it exited by
// itself with status 0. A thread of the caller that reaps every child
// (waitpid with __WALL) may take its status first: the answer is then the
// neighbour table's, as for the vfork path below.
bool WaitThroughPidfd(int pidfd, long long deadline, const ArpRequest& request) {
    pollfd entry{pidfd, POLLIN, 0};
    bool exited = false;
    for (;;) {
        const int rc = poll(&entry, 1, LeftMs(deadline));
        if (rc > 0) {
            exited = true;
            break;
        }
        if (rc == 0 || errno != EINTR) break;
    }
    if (!exited) syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    siginfo_t info{};
    int rc;
    do {
        rc = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                    WEXITED | __WALL);
    } while (rc < 0 && errno == EINTR);
    const int waitError = rc < 0 ? errno : 0;
    close(pidfd);
    if (!exited) return false;
    if (waitError == ECHILD) return NeighbourTableShows(request);
    return rc == 0 && info.si_code == CLD_EXITED && info.si_status == 0;
}

// The same for a child of vfork, whose end the caller's SIGCHLD handling may
// take away: a child that is gone without a status leaves the answer to the
// neighbour table.
bool WaitWithoutPidfd(pid_t child, long long deadline, const ArpRequest& request) {
    int status = 0;
    for (;;) {
        const pid_t rc = waitpid(child, &status, WNOHANG);
        if (rc == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (rc < 0 && errno == ECHILD) return NeighbourTableShows(request);
        if (rc < 0 && errno != EINTR) return false;
        if (LeftMs(deadline) == 0) {
            kill(child, SIGKILL);
            break;
        }
        PauseMilliseconds(10);
    }
    pid_t reaped;
    do {
        reaped = waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return false;
}

// A /dev/null descriptor numbered 3 or above. Opened while the caller had
// closed one of the standard descriptors, it would take that number, and
// dup2 onto itself would keep its close-on-exec flag: the child would then
// start with that standard descriptor closed. Kept out of line, so that none
// of its variables lives in the frame that vfork shares with the child.
__attribute__((noinline)) int OpenNullAboveStandard() {
    const int first = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (first < 0 || first > 2) return first;
    const int moved = fcntl(first, F_DUPFD_CLOEXEC, 3);
    close(first);
    return moved;
}

// Every signal at its default and none blocked, except the signals that the
// caller ignores: those stay ignored, as they would across the caller's own
// exec, so that a signal the caller shrugs off (a SIGINT to its process
// group, say) cannot end the go-between or the command and so turn an entry
// already written into a failure. SIGCHLD is the exception: ignored, it would
// make the go-between's wait for the command fail (and break commands that
// wait for children of their own). Handlers and the mask would not survive
// exec as the caller meant them, so they go. The kernel's sigaction of all
// zeros is SIG_DFL; its signal set is 8 bytes.
void DefaultSignals() {
    struct KernelAction {
        void* handler;
        unsigned long flags;
        void* restorer;
        unsigned long mask;
    };
    const KernelAction defaultAction{};
    for (int signal = 1; signal <= 64; ++signal) {
        KernelAction current{};
        const long rc = syscall(SYS_rt_sigaction, signal, nullptr, &current, sizeof(current.mask));
        const bool ignored = rc == 0 && current.handler == reinterpret_cast<void*>(SIG_IGN);
        if (ignored && signal != SIGCHLD) continue;
        syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof(defaultAction.mask));
    }
    const unsigned long noSignals = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, sizeof(noSignals));
}

// The command's side, up to exec: only system calls, nothing allocated, no
// library state touched.
[[noreturn]] void BecomeArp(const char* program, char* const argv[], char* const envp[],
                            int devNull) {
    DefaultSignals();
    // dup3 clears close-on-exec on the copies; devNull itself is above 2.
    syscall(SYS_dup3, devNull, 0, 0);
    syscall(SYS_dup3, devNull, 1, 0);
    syscall(SYS_dup3, devNull, 2, 0);
    syscall(SYS_close_range, 3, ~0U, 0);
    syscall(SYS_execve, program, argv, envp);
    syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// The go-between's side: starts the command, waits for it and passes its
// status on (128 when it did not exit by itself). The command is killed when
// the go-between dies, so killing the go-between at the bound ends both.
[[noreturn]] void BecomeGoBetween(const char* program, char* const argv[], char* const envp[],
                                  int devNull) {
    DefaultSignals();
    // Nothing of the caller's stays open here but /dev/null.
    syscall(SYS_close_range, 3, static_cast<unsigned>(devNull - 1), 0);
    syscall(SYS_close_range, static_cast<unsigned>(devNull + 1), ~0U, 0);
    const long self = syscall(SYS_getpid);
    const long command = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (command == 0) {
        syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (syscall(SYS_getppid) != self) syscall(SYS_exit_group, 127);
        BecomeArp(program, argv, envp, devNull);
    }
    if (command < 0) syscall(SYS_exit_group, 127);
    int status = 0;
    long waited;
    do {
        waited = syscall(SYS_wait4, command, &status, 0, nullptr);
    } while (waited < 0 && errno == EINTR);
    syscall(SYS_exit_group, waited == command && WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    __builtin_unreachable();
}

// Runs the arp program with argv; false when it is missing, cannot be
// started, fails or is killed at the bound.
bool RunArp(char* const argv[], int timeoutMs, const ArpRequest& request) {
    const long long deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
    const char* program = FindArpProgram();
    if (program == nullptr) return false;
    char* envp[] = {nullptr};

    // Everything the child needs is prepared here.
    const int devNull = OpenNullAboveStandard();
    if (devNull < 0) return false;

    // Until a child has put its signals in order, no handler of the caller
    // may run in it: every signal is blocked from before the child is made
    // (the vfork child even shares this thread's memory and stack until exec).
    sigset_t all, callers;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &callers);

    int pidfd = -1;
    clone_args args{};
    args.flags = CLONE_PIDFD;
    args.pidfd = reinterpret_cast<std::uint64_t>(&pidfd);
    args.exit_signal = 0;  // no SIGCHLD: the go-between waits for our waitid
    const long cloned = syscall(SYS_clone3, &args, sizeof(args));
    if (cloned == 0) BecomeGoBetween(program, argv, envp, devNull);
    if (cloned > 0) {
        pthread_sigmask(SIG_SETMASK, &callers, nullptr);
        close(devNull);
        return WaitThroughPidfd(pidfd, deadline, request);
    }

    // No clone3 (kernels before 5.3, or a filter that refuses it).
    const pid_t child = vfork();
    if (child == 0) BecomeArp(program, argv, envp, devNull);
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    close(devNull);
    if (child < 0) return false;
    return WaitWithoutPidfd(child, deadline, request);
}

// Copies the checked address text (at most 16 characters) into a fixed area.
void CopyAddress(const char* ip, char* out17) {
    int n = 0;
    for (; n < 16 && ip[n] != '\0'; ++n) out17[n] = ip[n];
    out17[n] = '\0';
}

// Copies the interface's name (at most IFNAMSIZ - 1 characters on Linux, as
// the list gave it) into a fixed area.
void CopyDevice(const InterfaceEntry& on, char* out16) {
    int n = 0;
    for (; n < 15 && on.name[n] != '\0'; ++n) out16[n] = on.name[n];
    out16[n] = '\0';
}

}  // namespace

bool RunArpSetCommand(const char* ip, const char* mac, const InterfaceEntry* on, int timeoutMs) {
    // The arp command here takes hardware addresses with colons only; the
    // checked text differs from that form at most in its separators.
    char macColons[18];
    for (int i = 0; i < 17; ++i) macColons[i] = mac[i] == '-' ? ':' : mac[i];
    macColons[17] = '\0';
    char ipCopy[17];
    CopyAddress(ip, ipCopy);

    char arg0[] = "arp";
    char arg1[] = "-s";
    char argInterface[] = "-i";
    char device[16];
    if (on == nullptr) {
        char* argv[] = {arg0, arg1, ipCopy, macColons, nullptr};
        return RunArp(argv, timeoutMs, ArpRequest{ipCopy, macColons, nullptr});
    }
    CopyDevice(*on, device);
    char* argv[] = {arg0, argInterface, device, arg1, ipCopy, macColons, nullptr};
    return RunArp(argv, timeoutMs, ArpRequest{ipCopy, macColons, on});
}

bool RunArpDeleteCommand(const char* ip, const InterfaceEntry* on, int timeoutMs) {
    char ipCopy[17];
    CopyAddress(ip, ipCopy);
    char arg0[] = "arp";
    char arg1[] = "-d";
    char argInterface[] = "-i";
    char device[16];
    if (on == nullptr) {
        char* argv[] = {arg0, arg1, ipCopy, nullptr};
        return RunArp(argv, timeoutMs, ArpRequest{ipCopy, nullptr, nullptr});
    }
    CopyDevice(*on, device);
    char* argv[] = {arg0, argInterface, device, arg1, ipCopy, nullptr};
    return RunArp(argv, timeoutMs, ArpRequest{ipCopy, nullptr, on});
}

}  // namespace qm::platform
