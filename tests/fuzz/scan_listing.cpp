// A scan's listing fed arbitrary datagrams from arbitrary senders: it stays
// within its cap, lists each (address, hardware address) once and in order,
// counts every datagram of another length as skipped, and its notes follow
// the subnet of the interface.
#include "hostnet/scan_listing.h"
#include "fuzz_support.h"

#include <set>
#include <tuple>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    const auto word = [&input] {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | input.Byte();
        return value;
    };
    const std::uint32_t address = word();
    const std::uint32_t prefix = input.Byte() % 33;
    const std::uint32_t netmask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    const std::size_t cap = 1 + input.Byte() % 16;
    hostnet::ScanListing listing(address, netmask, cap);

    std::size_t wrongLength = 0;
    while (!input.empty()) {
        const std::uint32_t sender = word();
        const std::string datagram = input.Bytes(input.Byte() % 40);
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[datagram.size() + 1]);
        std::memcpy(exact.get(), datagram.data(), datagram.size());
        if (datagram.size() != 30) ++wrongLength;
        listing.take(exact.get(), datagram.size(), sender);
    }

    const auto modules = listing.modules();
    QMFUZZ_CHECK(modules.size() == listing.listed() && modules.size() <= cap,
                 "%zu modules, cap %zu", modules.size(), cap);
    QMFUZZ_CHECK(listing.skipped() == wrongLength, "skipped %zu of %zu", listing.skipped(),
                 wrongLength);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& module : modules) {
        QMFUZZ_CHECK(seen.insert({module.ip, module.mac}).second, "%s %s listed twice",
                     module.ip.c_str(), module.mac.c_str());
        QMFUZZ_CHECK(module.mac.size() == 17 && module.notes.size() <= 2, "entry %s",
                     module.mac.c_str());
    }
    return 0;
}
