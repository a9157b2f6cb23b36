// The list that a scan collects: which datagrams count as discovery replies,
// which repeat one already heard, how many are kept, and what is odd about an
// address. Pure byte and address work, so that the tests and the fuzz
// targets need no network.
#pragma once

#include "hostnet/address_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hostnet {

// The most modules one scan lists. A subnet of real modules holds far fewer;
// the cap keeps a sender that announces endless hardware addresses from
// growing the listing without bound.
constexpr std::size_t kMaxListedModules = 1024;

// The notes on an entry, in the order they are given.
constexpr const char* kNoteOutside = "outside this computer's subnet";
constexpr const char* kNoteNetwork = "the subnet's network address";
constexpr const char* kNoteBroadcast = "the subnet's broadcast address";
constexpr const char* kNoteSeveral = "hardware address heard at several addresses";

struct FoundModule {
    std::string mac;  // "02-11-22-33-44-01"
    std::string ip;   // dotted sender address of the reply
    // Why this entry cannot be a module as it stands (kNote... texts); empty
    // for a plain entry.
    std::vector<std::string> notes;
};

// The hardware address carried by a discovery reply, as upper-case pairs
// joined by dashes; nothing when the datagram has not the reply's length.
std::optional<std::string> replyHardwareAddress(const std::uint8_t* datagram, std::size_t length);

// Collects the replies of one scan as they arrive. Memory stays bounded
// whatever arrives: a repeat is dropped at once, at most `cap` modules are
// kept, and a datagram that is no reply is only counted.
class ScanListing {
  public:
    // The interface the query went out on, in host byte order.
    ScanListing(std::uint32_t interfaceAddress, std::uint32_t netmask,
                std::size_t cap = kMaxListedModules);

    // One datagram of `length` bytes from sender (host byte order). True when
    // it added a module to the listing.
    bool take(const std::uint8_t* datagram, std::size_t length, std::uint32_t sender);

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
    std::uint32_t network_;
    std::uint32_t netmask_;
    std::size_t cap_;
    std::set<std::pair<std::uint32_t, MacBytes>> heard_;
    std::size_t skipped_ = 0;
    std::size_t firstSkippedLength_ = 0;
    std::uint32_t firstSkippedSender_ = 0;
    std::size_t leftOut_ = 0;
};

}  // namespace hostnet
