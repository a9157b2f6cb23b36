// The address-by-ARP method from the module's side: the module watches the
// frames that reach its hardware address, and the first TCP packet to port 1
// whose destination IPv4 address is not its own gives it that address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "event_loop.h"
#include "text_codec.h"

namespace devsim {

// The destination address of `frame` (an Ethernet frame) when it is a TCP
// packet to port 1, sent to `own_mac`, for a unicast address other than
// `own_address` (host byte order). nullopt for every other frame.
std::optional<std::uint32_t> PortOneTarget(std::string_view frame, const MacAddress& own_mac,
                                           std::optional<std::uint32_t> own_address);

class PortOneWatch {
  public:
    using CurrentAddress = std::function<std::optional<std::uint32_t>()>;
    using TakeAddress = std::function<void(std::uint32_t address)>;

    PortOneWatch(EventLoop& loop, MacAddress mac, CurrentAddress current, TakeAddress take)
        : loop_(loop), mac_(mac), current_(std::move(current)), take_(std::move(take)) {}
    ~PortOneWatch();
    PortOneWatch(const PortOneWatch&) = delete;
    PortOneWatch& operator=(const PortOneWatch&) = delete;

    // Opens a packet socket on the interface; needs CAP_NET_RAW.
    bool Start(int interface_index, std::string* error);

  private:
    void Receive();

    EventLoop& loop_;
    MacAddress mac_;
    CurrentAddress current_;
    TakeAddress take_;
    int fd_ = -1;
};

}  // namespace devsim
