// The neighbour table reader on any bytes delivered in any pieces. The
// answer must not depend on how the bytes were cut into reads; a found entry
// is a line that starts with the address; a source that fails makes the
// table unreadable with an empty entry. The window and the pieces are
// checked by the address sanitizer.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "link/linux/neighbour_table_reader.h"

namespace {

// Hands out the text in pieces of the given sizes (the last size repeats),
// then fails instead of ending when failAtEnd is set.
struct Pieces {
    std::string text;
    std::vector<std::size_t> sizes;
    bool failAtEnd = false;
    std::size_t pos = 0;
    std::size_t next = 0;
};

long Deliver(void* source, char* buf, std::size_t size) {
    Pieces& p = *static_cast<Pieces*>(source);
    if (p.pos == p.text.size()) return p.failAtEnd ? -1 : 0;
    std::size_t take = p.sizes.empty() ? size : p.sizes[std::min(p.next, p.sizes.size() - 1)];
    ++p.next;
    take = std::max<std::size_t>(1, std::min({take, size, p.text.size() - p.pos}));
    std::memcpy(buf, p.text.data() + p.pos, take);
    p.pos += take;
    return static_cast<long>(take);
}

bool StartsALine(const std::string& text, const std::string& ip) {
    for (std::size_t at = text.find(ip + ' '); at != std::string::npos;
         at = text.find(ip + ' ', at + 1)) {
        if (at == 0 || text[at - 1] == '\n') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kAddresses[] = {"10.77.0.11", "127.0.0.1", "1.2.3.4", "0.0.0.0"};
    qmfuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::string ip = kAddresses[mode % 4];
    const bool failAtEnd = (mode & 0x80) != 0;
    const char* device = (mode & 0x40) != 0 ? "veth0" : nullptr;
    Pieces cut;
    for (int i = 0, n = input.Byte() % 8; i < n; ++i) cut.sizes.push_back(1 + input.Byte() * 8);
    cut.text = input.Rest();
    cut.failAtEnd = failAtEnd;
    Pieces whole;
    whole.text = cut.text;
    whole.failAtEnd = failAtEnd;

    qm::platform::NeighbourEntry inPieces, atOnce;
    const auto a = qm::platform::ScanNeighbourTable(Deliver, &cut, ip.c_str(), device, &inPieces);
    const auto b = qm::platform::ScanNeighbourTable(Deliver, &whole, ip.c_str(), device, &atOnce);
    QMFUZZ_CHECK(a == b, "pieces %d, at once %d", static_cast<int>(a), static_cast<int>(b));
    QMFUZZ_CHECK(std::memcmp(&inPieces, &atOnce, sizeof(inPieces)) == 0,
                 "the entry depends on the pieces");
    if (a == qm::platform::NeighbourLookup::Found) {
        QMFUZZ_CHECK(StartsALine(cut.text, ip), "found %s on no line of its own", ip.c_str());
    } else {
        const qm::platform::NeighbourEntry empty{};
        QMFUZZ_CHECK(std::memcmp(&inPieces, &empty, sizeof(empty)) == 0, "entry written");
    }
    if (failAtEnd && a != qm::platform::NeighbourLookup::Found) {
        QMFUZZ_CHECK(a == qm::platform::NeighbourLookup::Unreadable, "a failed read went unseen");
    }
    return 0;
}
