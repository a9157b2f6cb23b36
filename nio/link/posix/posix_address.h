// The socket address of an IPv4 address and port, for the POSIX files.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstdint>

namespace qm::platform {

inline sockaddr_in MakeAddress(std::uint32_t address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
    return sa;
}

}  // namespace qm::platform
