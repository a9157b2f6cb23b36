/*
 * Gathers the replies of a scan and turns them into an ordered listing with notes on doubtful
 * addresses. take files each datagram as a pair of sender and hardware address, or counts it as
 * skipped or left out; modules can then be called at any time, as it only reads what was kept.
 * Addresses are in host order, which the netmask comparison needs.
 */
#include "hostnet/scan_listing.h"

#include "qm_discovery_datagram.h"

#include <algorithm>
#include <map>

namespace hostnet {

std::optional<std::string> replyHardwareAddress(const std::uint8_t* datagram, std::size_t length) {
    if (length != QM_DISCOVERY_REPLY_LENGTH) return std::nullopt;
    MacBytes mac;
    std::copy_n(datagram + QM_DISCOVERY_REPLY_MAC_OFFSET, mac.size(), mac.begin());
    return macText(mac);
}

ScanListing::ScanListing(std::uint32_t interfaceAddress, std::uint32_t netmask, std::size_t cap)
    : network_(interfaceAddress & netmask), netmask_(netmask), cap_(cap) {}

// True only for a pair newly kept. That implies the right length, which scanSubnet relies on when
// it dereferences replyHardwareAddress for the same datagram.
bool ScanListing::take(const std::uint8_t* datagram, std::size_t length, std::uint32_t sender) {
    if (length != QM_DISCOVERY_REPLY_LENGTH) {
        if (skipped_++ == 0) {
            firstSkippedLength_ = length;
            firstSkippedSender_ = sender;
        }
        return false;
    }
    MacBytes mac;
    std::copy_n(datagram + QM_DISCOVERY_REPLY_MAC_OFFSET, mac.size(), mac.begin());
    const auto entry = std::make_pair(sender, mac);
    // Comes before the cap test, so a repeat from a listed module is not counted as left out.
    if (heard_.count(entry)) return false;
    if (heard_.size() >= cap_) {
        ++leftOut_;
        return false;
    }
    heard_.insert(entry);
    return true;
}

std::vector<FoundModule> ScanListing::modules() const {
    std::map<MacBytes, int> addressesOfMac;
    // The pairs are distinct, so a count above 1 means one hardware address at several IP
    // addresses.
    for (const auto& entry : heard_) ++addressesOfMac[entry.second];

    const std::uint32_t broadcast = network_ | ~netmask_;
    // A /31 or /32 has no network and broadcast address of its own.
    const bool hasEdges = netmask_ < 0xFFFFFFFEu;
    std::vector<FoundModule> modules;
    modules.reserve(heard_.size());
    // The set is ordered by address, then hardware address: the listing's order.
    for (const auto& [address, mac] : heard_) {
        FoundModule module{macText(mac), dottedAddress(address), {}};
        // At most one of these three notes applies; the one on several addresses may join it.
        if ((address & netmask_) != network_) {
            module.notes.push_back(kNoteOutside);
        } else if (hasEdges && address == network_) {
            module.notes.push_back(kNoteNetwork);
        } else if (hasEdges && address == broadcast) {
            module.notes.push_back(kNoteBroadcast);
        }
        if (addressesOfMac[mac] > 1) module.notes.push_back(kNoteSeveral);
        modules.push_back(std::move(module));
    }
    return modules;
}

}  // namespace hostnet
