/*
 * Forks a child that answers TCP requests with canned replies chosen by the request's first
 * letter. The constructor listens before it forks, so a client may connect at once and wait in the
 * backlog. The child inherits the listener and stays in the epoll loop; the parent keeps only the
 * pid, which the destructor uses to stop it.
 */
#include "fast_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace qmbench {
namespace {

constexpr int kCommandPort = 14001;
constexpr int kMaxDescriptor = 4096;

const char* ReplyFor(char letter, int* length) {
    static const char kState[] = "A00 01\r";
    static const char kOutputs[] = "A00 0123045606780FFF\r";
    // The one reply without a closing CR.
    static const char kSettings[] = "A00 00000A0A";
    static const char kConversion[] =
        "A00 00000A00001400001E000028000032"
        "00003C000046000050\r";
    static const char kVersion[] = "A00 FAST DEVICE 1.00    \r";
    const char* reply = kState;
    switch (letter) {
        case 'd': reply = kOutputs; break;
        case 'r': reply = kSettings; break;
        case 'c': reply = kConversion; break;
        case 'v': reply = kVersion; break;
        default: break;
    }
    *length = static_cast<int>(std::strlen(reply));
    return reply;
}

// One request line per connection: remember its first letter, answer at the
// CR, close when the client does.
[[noreturn]] void Serve(int listener) {
    const int loop = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(loop, EPOLL_CTL_ADD, listener, &event);
    // Indexed by descriptor; 0 means no letter of the current request has arrived yet.
    static char first[kMaxDescriptor];
    epoll_event ready[64];
    for (;;) {
        const int n = epoll_wait(loop, ready, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                const int client =
                    accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0 || client >= kMaxDescriptor) {
                    if (client >= 0) close(client);
                    continue;
                }
                // Descriptor numbers are reused, so a letter left by a connection closed
                // mid-request must be cleared.
                first[client] = 0;
                event.events = EPOLLIN;
                event.data.fd = client;
                epoll_ctl(loop, EPOLL_CTL_ADD, client, &event);
                continue;
            }
            char bytes[64];
            const ssize_t got = recv(fd, bytes, sizeof(bytes), 0);
            if (got <= 0) {
                epoll_ctl(loop, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                continue;
            }
            // State outlives the read: "d" and then "\r" in separate reads still select the 'd'
            // reply, and two requests in one read get two replies.
            for (ssize_t k = 0; k < got; ++k) {
                if (first[fd] == 0) first[fd] = bytes[k];
                if (bytes[k] == '\r') {
                    int length = 0;
                    const char* reply = ReplyFor(first[fd], &length);
                    // Without MSG_NOSIGNAL, a client that has already gone would kill the child
                    // with SIGPIPE.
                    send(fd, reply, static_cast<size_t>(length), MSG_NOSIGNAL);
                    first[fd] = 0;
                }
            }
        }
    }
}

}  // namespace

FastDevice::FastDevice(const char* address) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kCommandPort);
    inet_pton(AF_INET, address, &sa.sin_addr);
    // On failure pid_ stays -1, so ok() is false and the destructor does nothing.
    if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
        listen(listener, 128) != 0) {
        close(listener);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) Serve(listener);
    // Only the parent gets here, as Serve never returns; the child's copy keeps the port open.
    close(listener);
}

FastDevice::~FastDevice() {
    // Needed because kill(-1) would signal every process this one may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace qmbench
