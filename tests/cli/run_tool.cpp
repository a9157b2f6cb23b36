/*
 * Starts a program in a forked child, collects its two output streams through pipes, and turns the
 * way it ended into one exit code. The parent reads until both pipes reach end of file or the
 * deadline passes, and only then reaps the child. If the pipes or the fork fail, the result keeps
 * its initial exit code of -1.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qmnio_test {

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                int timeoutSeconds, bool isolateNetwork, bool withoutRoot) {
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        // This comes before root is given up, because creating a network namespace needs that
        // privilege.
        if (isolateNetwork && unshare(CLONE_NEWNET) != 0) {
            std::perror("unshare");
            _exit(127);
        }
        const uid_t nobody = 65534;
        // The order matters: once setuid has succeeded, the process may no longer change its
        // groups.
        if (withoutRoot &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            std::perror("setuid");
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        std::perror("execv");
        _exit(127);
    }
    // A pipe reaches end of file only when every write end is closed, so the parent's own copies
    // must go first.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        // Waiting on both pipes at once keeps the child from blocking on a full stderr pipe while
        // only stdout is read.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream drops out while the
                // other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    // A run killed at the deadline gives 128 + 9 = 137.
    if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
    if (killed) run.err += "\n[killed after " + std::to_string(timeoutSeconds) + " s]";
    return run;
}

}  // namespace qmnio_test
