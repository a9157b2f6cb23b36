// hostnet_probe IP DEVICE_MAC: the address check before an assignment, on its
// own, for the tests that run it against crafted ARP answers in a private
// namespace. Prints "free", "in use by HOLDER", "outside the subnet" or
// "failed: PROBLEM".
#include "hostnet/address_probe.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostnet_probe IP DEVICE_MAC\n");
        return 2;
    }
    const hostnet::ProbeResult result = hostnet::probeAddress(argv[1], argv[2]);
    switch (result.outcome) {
        case hostnet::ProbeResult::Outcome::Free: std::puts("free"); break;
        case hostnet::ProbeResult::Outcome::InUse:
            std::printf("in use by %s\n", result.holder.c_str());
            break;
        case hostnet::ProbeResult::Outcome::OutsideSubnet: std::puts("outside the subnet"); break;
        case hostnet::ProbeResult::Outcome::Failed:
            std::printf("failed: %s\n", result.problem.c_str());
            break;
    }
    return 0;
}
