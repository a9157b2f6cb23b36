// The list that a scan prints: which datagrams count as discovery replies,
// which repeat one already heard, how many are kept, what is odd about an
// address, and the order of the modules found. Pure byte and address work,
// so that the tests and the fuzz targets need no network.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qmnio {

// The most modules one scan lists. A subnet of real modules holds far fewer;
// the cap keeps a sender that announces endless hardware addresses from
// growing the listing without bound.
constexpr std::size_t kMaxListedModules = 1024;

struct FoundModule {
    std::string mac; // "02-11-22-33-44-01"
    std::string ip;  // dotted sender address of the reply
    // Why this entry cannot be a module as it stands, in words: the subnet's
    // network or broadcast address, an address outside the subnet, a
    // hardware address heard from several addresses. Empty for a plain entry.
    std::vector<std::string> notes;
};

// The hardware address carried by a discovery reply, as upper-case pairs
// joined by dashes; nothing when the datagram has not the reply's length.
std::optional<std::string> replyHardwareAddress(const std::uint8_t *datagram, std::size_t length);

// Collects the replies of one scan as they arrive. Memory stays bounded
// whatever arrives: a repeat is dropped at once, at most `cap` modules are
// kept, and a datagram that is no reply is only counted.
class ScanListing {
public:
    // The interface the query went out on, in host byte order.
    ScanListing(std::uint32_t interfaceAddress, std::uint32_t netmask,
                std::size_t cap = kMaxListedModules);

    // One datagram of `length` bytes from sender (host byte order).
    void take(const std::uint8_t *datagram, std::size_t length, std::uint32_t sender);

    // Sorted by address (numerically, 10.77.0.9 before 10.77.0.10), then by
    // hardware address, each module once, with its notes.
    std::vector<FoundModule> modules() const;

    std::size_t listed() const { return heard_.size(); }
    // Datagrams that were no reply; the first of them for the summary line.
    std::size_t skipped() const { return skipped_; }
    std::size_t firstSkippedLength() const { return firstSkippedLength_; }
    std::uint32_t firstSkippedSender() const { return firstSkippedSender_; }
    // Replies of modules not yet listed that arrived once the cap was reached.
    std::size_t leftOut() const { return leftOut_; }
    std::size_t cap() const { return cap_; }

private:
    using Mac = std::array<std::uint8_t, 6>;
    std::uint32_t network_;
    std::uint32_t netmask_;
    std::size_t cap_;
    std::set<std::pair<std::uint32_t, Mac>> heard_;
    std::size_t skipped_ = 0;
    std::size_t firstSkippedLength_ = 0;
    std::uint32_t firstSkippedSender_ = 0;
    std::size_t leftOut_ = 0;
};

// "10.77.0.11" for a host-order address.
std::string dottedAddress(std::uint32_t hostOrder);

// "02-11-22-33-44-01  10.77.0.11", and "  ! " with the notes when there are any.
std::string moduleLine(const FoundModule &module);
// The whole scan as one JSON object:
// {"command":"scan","ok":true,"modules":[{"mac":...,"ip":...}],"skipped":0,"left_out":0}
// With no module: "ok":false, "error":"NOT_FOUND" and a message, and the
// empty list. `waitSeconds` is the wait as the user gave it.
std::string scanJson(const ScanListing &listing, const std::string &waitText);

// The lines for stderr after a scan (without line breaks, each "qmnio: scan: ...").
std::vector<std::string> scanNotes(const ScanListing &listing, const std::string &waitText);

// The sentence for a scan in which no module answered.
std::string noModuleMessage(const std::string &waitText);

} // namespace qmnio
