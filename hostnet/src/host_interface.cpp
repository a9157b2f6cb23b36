/*
 * Finds the one network interface to work on and explains why when there is none. surveyInterfaces
 * turns the system's list into plain entries and reads the choice from the environment; surveyList
 * hands both to qm::ChooseInterface and records the outcome. surveyProblem then turns that record
 * into a message, or into an empty text when exactly one interface is usable. Addresses and
 * netmasks stay in network order throughout.
 */
#include "hostnet/host_interface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace hostnet {

InterfaceSurvey surveyList(const std::vector<qm::InterfaceEntry>& entries,
                           const std::string& choice) {
    InterfaceSurvey survey;
    // Tells a list that was read but holds nothing usable from one that could not be read.
    survey.listed = true;
    survey.choice = choice;
    const qm::InterfaceChoice picked =
        qm::ChooseInterface(entries.data(), static_cast<int>(entries.size()),
                            choice.empty() ? nullptr : choice.c_str());
    survey.usable = picked.candidates;
    // Without a pick, found stays empty, but usable still holds the count by which surveyProblem
    // tells none from several.
    if (picked.index >= 0) {
        const qm::InterfaceEntry& entry = entries[static_cast<std::size_t>(picked.index)];
        survey.found =
            HostInterface{entry.name, entry.address, entry.netmask, qm::BroadcastOf(entry)};
    }
    return survey;
}

InterfaceSurvey surveyInterfaces(std::uint32_t probe) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return InterfaceSurvey{};
    std::vector<qm::InterfaceEntry> entries;
    bool ownAddress = false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may have no address at all, and the cast below fits only IPv4 ones.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        qm::InterfaceEntry listed;
        listed.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // Runs before any choice, so a match on a loopback or point-to-point address counts too.
        // The probe must be in network order; 0 asks for no comparison.
        if (probe != 0 && listed.address == probe) ownAddress = true;
        // An entry without a netmask is treated as a /32, a subnet of its own.
        listed.netmask =
            entry->ifa_netmask
                ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
                : 0xFFFFFFFFu;
        listed.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        listed.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        std::strncpy(listed.name, entry->ifa_name, sizeof(listed.name) - 1);
        entries.push_back(listed);
    }
    // The entries hold copies of the names and addresses, so the list can go.
    freeifaddrs(list);
    const char* choice = std::getenv(QM_NIO_INTERFACE_VARIABLE);
    // An unset variable and an empty one both mean no choice.
    InterfaceSurvey survey = surveyList(entries, choice ? choice : "");
    survey.ownAddress = ownAddress;
    return survey;
}

std::string surveyProblem(const InterfaceSurvey& survey, const std::string& what) {
    if (!survey.listed) return "cannot list the network interfaces";
    if (survey.usable == 1) return "";
    const std::string chosen = std::string(QM_NIO_INTERFACE_VARIABLE) + "=" + survey.choice;
    if (!survey.choice.empty() && survey.usable == 0)
        return chosen +
               " names no usable network interface (an address or a name of one that "
               "is neither loopback nor point-to-point)";
    // Reached only when the choice fits two or more interfaces, as none and one are handled above.
    if (!survey.choice.empty())
        return chosen + " names " + std::to_string(survey.usable) +
               " usable network interfaces; choose one by its address";
    return "this computer has " + std::to_string(survey.usable) + " usable network interfaces; " +
           what + " needs exactly one (or one chosen with " + QM_NIO_INTERFACE_VARIABLE + ")";
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace hostnet
