#include "plain_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmbench {

int PlainExchange(std::uint32_t address, int port, const char* request, int requestLength,
                  std::uint8_t* reply, int expected, int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = address;
    int total = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
        send(fd, request, static_cast<size_t>(requestLength), MSG_NOSIGNAL) == requestLength) {
        total = 0;
        bool crSeen = false;
        while (total < expected && !crSeen) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1) {
                total = -1;
                break;
            }
            const ssize_t n = recv(fd, reply + total, 4, 0);
            if (n <= 0) {
                total = -1;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) crSeen = crSeen || reply[total + i] == '\r';
            total += static_cast<int>(n);
        }
    }
    close(fd);
    return total;
}

}  // namespace qmbench
