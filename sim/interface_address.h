// The module's own IPv4 address, as the address of one network interface that
// the simulator replaces when the module is given a new one. Only allowed in a
// network namespace of its own, so that no interface of the real machine is
// ever changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "text_codec.h"

namespace devsim {

// True when this process runs in a network namespace apart from the machine's
// own: one made with `ip netns add` (listed in /run/netns), or one that
// differs from process 1's. When neither can be shown, false.
bool InPrivateNetworkNamespace();

class InterfaceAddress {
  public:
    static std::unique_ptr<InterfaceAddress> Open(const std::string& name, std::string* error);
    ~InterfaceAddress();
    InterfaceAddress(const InterfaceAddress&) = delete;
    InterfaceAddress& operator=(const InterfaceAddress&) = delete;

    const std::string& name() const { return name_; }
    int index() const { return index_; }
    std::optional<MacAddress> HardwareAddress() const;
    std::optional<std::uint32_t> Address() const;  // host byte order
    int PrefixLength() const;                      // 24 when there is no address

    // Removes the current address and puts `address` in its place with the same
    // prefix length and the matching broadcast address.
    bool Replace(std::uint32_t address, std::string* error);

  private:
    InterfaceAddress(std::string name, int index, int ioctl_fd, int netlink_fd)
        : name_(std::move(name)), index_(index), ioctl_fd_(ioctl_fd), netlink_fd_(netlink_fd) {}

    // Both sockets belong to the interface's namespace (made while the
    // process was in it), and so do their ioctls and address requests.
    std::string name_;
    int index_;
    int ioctl_fd_;
    int netlink_fd_;
    std::uint32_t sequence_ = 0;
};

}  // namespace devsim
