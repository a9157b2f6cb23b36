// The bench host's neighbour entry for an address, as `ip neigh show` prints
// it (empty without one): what the bench tests of address assignment compare
// against, read the way an administrator would.
#pragma once

#if !defined(_WIN32)
#include <cstdio>
#include <string>

namespace qmtest {

inline std::string NeighbourShow(const std::string& ip) {
    const std::string command = "ip neigh show " + ip;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (pipe && std::fgets(buf, sizeof(buf), pipe)) out += buf;
    if (pipe) pclose(pipe);
    return out;
}

}  // namespace qmtest
#endif
