#include "module_listing.h"

#include "json_writer.h"
#include "module/discovery_datagram.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace qmnio {
namespace {

std::string macText(const std::uint8_t *bytes) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string plural(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::optional<std::string> replyHardwareAddress(const std::uint8_t *datagram, std::size_t length) {
    if (length != QM_DISCOVERY_REPLY_LENGTH) return std::nullopt;
    return macText(datagram + QM_DISCOVERY_REPLY_MAC_OFFSET);
}

ScanListing::ScanListing(std::uint32_t interfaceAddress, std::uint32_t netmask, std::size_t cap)
    : network_(interfaceAddress & netmask), netmask_(netmask), cap_(cap) {}

void ScanListing::take(const std::uint8_t *datagram, std::size_t length, std::uint32_t sender) {
    if (length != QM_DISCOVERY_REPLY_LENGTH) {
        if (skipped_++ == 0) {
            firstSkippedLength_ = length;
            firstSkippedSender_ = sender;
        }
        return;
    }
    Mac mac;
    std::copy_n(datagram + QM_DISCOVERY_REPLY_MAC_OFFSET, mac.size(), mac.begin());
    const auto entry = std::make_pair(sender, mac);
    if (heard_.count(entry)) return;
    if (heard_.size() >= cap_) {
        ++leftOut_;
        return;
    }
    heard_.insert(entry);
}

std::vector<FoundModule> ScanListing::modules() const {
    std::map<Mac, int> addressesOfMac;
    for (const auto &entry : heard_) ++addressesOfMac[entry.second];

    const std::uint32_t broadcast = network_ | ~netmask_;
    // A /31 or /32 has no network and broadcast address of its own.
    const bool hasEdges = netmask_ < 0xFFFFFFFEu;
    std::vector<FoundModule> modules;
    modules.reserve(heard_.size());
    // The set is ordered by address, then hardware address: the listing's order.
    for (const auto &[address, mac] : heard_) {
        FoundModule module{macText(mac.data()), dottedAddress(address), {}};
        if ((address & netmask_) != network_) {
            module.notes.push_back("outside this computer's subnet");
        } else if (hasEdges && address == network_) {
            module.notes.push_back("the subnet's network address");
        } else if (hasEdges && address == broadcast) {
            module.notes.push_back("the subnet's broadcast address");
        }
        if (addressesOfMac[mac] > 1) module.notes.push_back("hardware address heard at several addresses");
        modules.push_back(std::move(module));
    }
    return modules;
}

std::string dottedAddress(std::uint32_t hostOrder) {
    return std::to_string(hostOrder >> 24) + "." + std::to_string((hostOrder >> 16) & 0xFF) + "." +
           std::to_string((hostOrder >> 8) & 0xFF) + "." + std::to_string(hostOrder & 0xFF);
}

std::string moduleLine(const FoundModule &module) {
    std::string line = module.mac + "  " + module.ip;
    for (std::size_t i = 0; i < module.notes.size(); ++i) line += (i ? "; " : "  ! ") + module.notes[i];
    return line;
}

std::string noModuleMessage(const std::string &waitText) {
    return "no module answered within " + waitText + " s";
}

std::string scanJson(const ScanListing &listing, const std::string &waitText) {
    std::string list = "[";
    bool first = true;
    for (const FoundModule &module : listing.modules()) {
        JsonObject entry;
        entry.add("mac", module.mac).add("ip", module.ip);
        if (!module.notes.empty()) {
            std::string notes = "[";
            for (std::size_t i = 0; i < module.notes.size(); ++i) {
                notes += (i ? "," : "") + jsonString(module.notes[i]);
            }
            entry.addJson("notes", notes + "]");
        }
        list += (first ? "" : ",") + entry.str();
        first = false;
    }
    list += "]";
    JsonObject result;
    result.add("command", "scan").add("ok", listing.listed() > 0);
    if (listing.listed() == 0) {
        result.add("error", "NOT_FOUND").add("message", noModuleMessage(waitText));
    }
    result.addJson("modules", list)
        .add("skipped", static_cast<long>(listing.skipped()))
        .add("left_out", static_cast<long>(listing.leftOut()));
    return result.str();
}

std::vector<std::string> scanNotes(const ScanListing &listing, const std::string &waitText) {
    std::vector<std::string> notes;
    if (listing.skipped() > 0) {
        notes.push_back("qmnio: scan: skipped " + plural(listing.skipped(), "datagram that is", "datagrams that are") +
                        " no reply (a reply has " +
                        std::to_string(QM_DISCOVERY_REPLY_LENGTH) + " bytes); the first: a " +
                        std::to_string(listing.firstSkippedLength()) + "-byte datagram from " +
                        dottedAddress(listing.firstSkippedSender()));
    }
    if (listing.leftOut() > 0) {
        notes.push_back("qmnio: scan: the listing stops at " +
                        plural(listing.cap(), "module", "modules") + "; " + plural(listing.leftOut(), "further reply was", "further replies were") +
                        " left out");
    }
    if (listing.listed() == 0) notes.push_back("qmnio: scan: " + noModuleMessage(waitText));
    return notes;
}

} // namespace qmnio
