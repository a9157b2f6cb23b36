/*
 * Reads and replaces the IPv4 address of one network interface, and tells whether the process is
 * in a network namespace apart from the machine's. Open looks the interface up and makes two
 * sockets that live as long as the object: a datagram socket for the ioctls that read addresses
 * and mask, and a netlink socket for changes. Replace reads the present state through the first,
 * then sends a delete and an add through the second, waiting for the kernel's ack after each.
 * Functions that take `error` fill it when they fail.
 */
#include "interface_address.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace devsim {
namespace {

// Prepares an ioctl request for the named interface. A name may have at most IFNAMSIZ - 1
// characters: the zeroed rest of ifr_name then ends the string.
bool FillIfreq(const std::string& name, ifreq& request) {
    if (name.size() >= IFNAMSIZ) return false;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    return true;
}

// Appends one attribute, using nlmsg_len as the write position and moving it on. With 4-byte
// addresses each attribute takes 8 bytes: the message grows from 24 to 32, 40 and, with a
// broadcast address, 48 bytes. An attribute that would pass `capacity` is left out and the length
// stays as it was.
void AddAttribute(nlmsghdr* header, std::size_t capacity, int type, const void* data,
                  std::size_t size) {
    const std::size_t length = RTA_LENGTH(size);
    const std::size_t offset = NLMSG_ALIGN(header->nlmsg_len);
    if (offset + RTA_ALIGN(length) > capacity) return;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header) + offset);
    attribute->rta_type = static_cast<unsigned short>(type);
    attribute->rta_len = static_cast<unsigned short>(length);
    std::memcpy(RTA_DATA(attribute), data, size);
    header->nlmsg_len = static_cast<std::uint32_t>(offset + RTA_ALIGN(length));
}

// A netlink socket of the namespace the process is in when it is made: it
// keeps changing that namespace's addresses after the process has left it.
int OpenNetlink(std::string* error) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        *error = std::string("netlink socket: ") + std::strerror(errno);
        return -1;
    }
    // Without a limit, a missing ack would block the caller in recv for good; after one second
    // recv fails instead.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// One RTM_NEWADDR or RTM_DELADDR request on netlink socket `fd`, answered by
// the kernel's ack (an answer to an earlier request that timed out is skipped).
bool AddressRequest(int fd, std::uint32_t sequence, int type, int index, std::uint32_t address,
                    int prefix, std::string* error) {
    alignas(nlmsghdr) char buffer[256] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    header->nlmsg_type = static_cast<unsigned short>(type);
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    // With NLM_F_EXCL, adding an address that the interface already has is reported as an error.
    if (type == RTM_NEWADDR) header->nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
    header->nlmsg_seq = sequence;
    auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
    message->ifa_family = AF_INET;
    message->ifa_prefixlen = static_cast<unsigned char>(prefix);
    message->ifa_scope = RT_SCOPE_UNIVERSE;
    message->ifa_index = static_cast<unsigned>(index);
    const std::uint32_t wire = htonl(address);
    // On an ordinary interface the local address and the interface address are the same; they
    // differ only on point-to-point links.
    AddAttribute(header, sizeof buffer, IFA_LOCAL, &wire, sizeof wire);
    AddAttribute(header, sizeof buffer, IFA_ADDRESS, &wire, sizeof wire);
    if (type == RTM_NEWADDR) {
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        const std::uint32_t broadcast = htonl(address | ~mask);
        AddAttribute(header, sizeof buffer, IFA_BROADCAST, &broadcast, sizeof broadcast);
    }

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, buffer, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        *error = std::string("netlink send: ") + std::strerror(errno);
        return false;
    }
    // Reads at most eight answers, so a queue of old acks cannot keep the loop going without end.
    for (int stale = 0; stale < 8; ++stale) {
        alignas(nlmsghdr) char reply[1024];
        ssize_t count = recv(fd, reply, sizeof reply, 0);
        auto* answer = reinterpret_cast<nlmsghdr*>(reply);
        if (count < 0) {
            *error = std::string("netlink receive: ") + std::strerror(errno);
            return false;
        }
        // The kernel sends an ack as NLMSG_ERROR too, so this type is expected on success as well;
        // the code inside tells them apart.
        if (!NLMSG_OK(answer, static_cast<unsigned>(count)) || answer->nlmsg_type != NLMSG_ERROR) {
            *error = "netlink: unexpected answer";
            return false;
        }
        if (answer->nlmsg_seq != sequence) continue;
        // Zero means done; otherwise it is a negative errno value, hence the sign change for
        // strerror.
        const int code = static_cast<nlmsgerr*>(NLMSG_DATA(answer))->error;
        if (code != 0) *error = std::string("netlink: ") + std::strerror(-code);
        return code == 0;
    }
    *error = "netlink: no answer to this request";
    return false;
}

}  // namespace

bool InPrivateNetworkNamespace() {
    // A namespace is identified by the device and inode of its file, so two paths that agree in
    // both lead to the same namespace.
    struct stat own {};
    if (stat("/proc/self/ns/net", &own) != 0) return false;
    auto same = [&own](const std::string& path) {
        struct stat other {};
        return stat(path.c_str(), &other) == 0 && other.st_ino == own.st_ino &&
               other.st_dev == own.st_dev;
    };
    // A match with a named entry is enough. Otherwise the comparison with process 1 decides, and
    // if that file cannot be examined the answer is false.
    for (const char* directory : {"/run/netns", "/var/run/netns"}) {
        if (DIR* names = opendir(directory)) {
            bool found = false;
            while (dirent* entry = readdir(names)) {
                if (entry->d_name[0] != '.' && same(std::string(directory) + "/" + entry->d_name))
                    found = true;
            }
            closedir(names);
            if (found) return true;
        }
    }
    struct stat first {};
    return stat("/proc/1/ns/net", &first) == 0 &&
           !(first.st_ino == own.st_ino && first.st_dev == own.st_dev);
}

// Call this while the process is in the interface's namespace: the index lookup and both sockets
// refer to the namespace current at that moment.
std::unique_ptr<InterfaceAddress> InterfaceAddress::Open(const std::string& name,
                                                         std::string* error) {
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) {
        *error = "no interface '" + name + "'";
        return nullptr;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    const int netlink = OpenNetlink(error);
    if (netlink < 0) {
        close(fd);
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. From here on the object owns both
    // descriptors and its destructor closes them.
    return std::unique_ptr<InterfaceAddress>(
        new InterfaceAddress(name, static_cast<int>(index), fd, netlink));
}

InterfaceAddress::~InterfaceAddress() {
    close(ioctl_fd_);
    close(netlink_fd_);
}

std::optional<MacAddress> InterfaceAddress::HardwareAddress() const {
    ifreq request{};
    if (!FillIfreq(name_, request) || ioctl(ioctl_fd_, SIOCGIFHWADDR, &request) != 0)
        return std::nullopt;
    MacAddress mac{};
    std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    return mac;
}

std::optional<std::uint32_t> InterfaceAddress::Address() const {
    ifreq request{};
    if (!FillIfreq(name_, request) || ioctl(ioctl_fd_, SIOCGIFADDR, &request) != 0)
        return std::nullopt;
    return ntohl(reinterpret_cast<sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr);
}

int InterfaceAddress::PrefixLength() const {
    ifreq request{};
    if (!FillIfreq(name_, request) || ioctl(ioctl_fd_, SIOCGIFNETMASK, &request) != 0) return 24;
    const std::uint32_t mask =
        ntohl(reinterpret_cast<sockaddr_in*>(&request.ifr_netmask)->sin_addr.s_addr);
    return __builtin_popcount(mask);
}

bool InterfaceAddress::Replace(std::uint32_t address, std::string* error) {
    // Read before the delete: once the address is gone the mask query has nothing to report, and
    // an interface with prefix 16 would get the fallback 24.
    const int prefix = PrefixLength();
    // The old address goes first: a new address in the same subnet would be a
    // secondary one, and the kernel drops secondaries with their primary.
    if (auto current = Address()) {
        if (*current == address) return true;
        // Each request takes a fresh sequence number, which is how AddressRequest tells its own
        // ack from a late one.
        if (!AddressRequest(netlink_fd_, ++sequence_, RTM_DELADDR, index_, *current, prefix, error))
            return false;
    }
    return AddressRequest(netlink_fd_, ++sequence_, RTM_NEWADDR, index_, address, prefix, error);
}

}  // namespace devsim
