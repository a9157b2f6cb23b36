// Starts the system's arp command for a static neighbour entry. The command is
// started directly (no shell, so no text can change what runs), from the
// system's own location (no PATH search), with an empty environment, its three
// standard descriptors on /dev/null, and every other descriptor closed.
#include "link/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::platform {
namespace {

const char* FindArpProgram() {
    static const char* const kLocations[] = {"/usr/sbin/arp", "/sbin/arp"};
    for (const char* path : kLocations) {
        if (access(path, X_OK) == 0) return path;
    }
    return nullptr;
}

// Waits for the child, bounded by timeoutMs; a child still running then is
// killed, and it is always reaped so that no zombie stays behind. True when
// the child exited by itself with status 0.
bool WaitBounded(pid_t child, int timeoutMs) {
    int status = 0;
    bool killed = false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&entry, 1, timeoutMs > 0 ? timeoutMs : 0);
        } while (rc < 0 && errno == EINTR);
        close(pidfd);
        if (rc <= 0) killed = kill(child, SIGKILL) == 0;
    } else {
        int waited = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (waited >= timeoutMs) {
                killed = kill(child, SIGKILL) == 0;
                break;
            }
            PauseMilliseconds(10);
            waited += 10;
        }
    }
    pid_t reaped;
    do {
        reaped = waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != child) return false;
    return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// Runs the arp program with argv; false when it is missing, cannot be
// started, fails or is killed at the bound.
bool RunArp(char* const argv[], int timeoutMs) {
    const char* program = FindArpProgram();
    if (program == nullptr) return false;
    char* envp[] = {nullptr};

    // Everything the child needs is prepared here: between vfork and exec it
    // only makes system calls, and nothing is allocated on either side.
    const int devNull = OpenNullAboveStandard();
    if (devNull < 0) return false;
    const pid_t child = vfork();
    if (child == 0) {
        // dup2 clears close-on-exec on the copies; devNull itself is above 2.
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        close_range(3, ~0U, 0);
        execve(program, argv, envp);
        _exit(127);
    }
    close(devNull);
    if (child < 0) return false;
    return WaitBounded(child, timeoutMs);
}

// Copies the checked address text (at most 16 characters) into a fixed area.
void CopyAddress(const char* ip, char* out17) {
    int n = 0;
    for (; n < 16 && ip[n] != '\0'; ++n) out17[n] = ip[n];
    out17[n] = '\0';
}

}  // namespace

bool RunArpSetCommand(const char* ip, const char* mac, int timeoutMs) {
    // The arp command here takes hardware addresses with colons only; the
    // checked text differs from that form at most in its separators.
    char macColons[18];
    for (int i = 0; i < 17; ++i) macColons[i] = mac[i] == '-' ? ':' : mac[i];
    macColons[17] = '\0';
    char ipCopy[17];
    CopyAddress(ip, ipCopy);

    char arg0[] = "arp";
    char arg1[] = "-s";
    char* argv[] = {arg0, arg1, ipCopy, macColons, nullptr};
    return RunArp(argv, timeoutMs);
}

bool RunArpDeleteCommand(const char* ip, int timeoutMs) {
    char ipCopy[17];
    CopyAddress(ip, ipCopy);
    char arg0[] = "arp";
    char arg1[] = "-d";
    char* argv[] = {arg0, arg1, ipCopy, nullptr};
    return RunArp(argv, timeoutMs);
}

}  // namespace qm::platform
