// Starts the system's arp command for a static neighbour entry. The command is
// started directly (no shell, so no text can change what runs), from the
// system's own location (no PATH search), with an empty environment, no output,
// and with every descriptor beyond the standard three closed in the child.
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
// killed, and it is always reaped so that no zombie stays behind.
void WaitBounded(pid_t child, int timeoutMs) {
    int status = 0;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&entry, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        close(pidfd);
        if (rc <= 0) kill(child, SIGKILL);
    } else {
        int waited = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (waited >= timeoutMs) {
                kill(child, SIGKILL);
                break;
            }
            PauseMilliseconds(10);
            waited += 10;
        }
    }
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void RunArpSetCommand(const char* ip, const char* mac, int timeoutMs) {
    const char* program = FindArpProgram();
    if (program == nullptr) return;

    // The arp command here takes hardware addresses with colons only; the
    // checked text differs from that form at most in its separators.
    char macColons[18];
    for (int i = 0; i < 17; ++i) macColons[i] = mac[i] == '-' ? ':' : mac[i];
    macColons[17] = '\0';
    char ipCopy[17];
    int n = 0;
    for (; n < 16 && ip[n] != '\0'; ++n) ipCopy[n] = ip[n];
    ipCopy[n] = '\0';

    char arg0[] = "arp";
    char arg1[] = "-s";
    char* argv[] = {arg0, arg1, ipCopy, macColons, nullptr};
    char* envp[] = {nullptr};

    // Everything the child needs is prepared here: between vfork and exec it
    // only makes system calls, and nothing is allocated on either side.
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return;
    const pid_t child = vfork();
    if (child == 0) {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        close_range(3, ~0U, 0);
        execve(program, argv, envp);
        _exit(127);
    }
    close(devNull);
    if (child > 0) WaitBounded(child, timeoutMs);
}

}  // namespace qm::platform
