// One simulated network module: the state of its devices, the faults switched
// on for it, what it has received, and how it reaches its own address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device_state.h"
#include "exchange_log.h"
#include "faults.h"
#include "journal.h"
#include "text_codec.h"

namespace devsim {

struct Module {
    explicit Module(ExchangeLog& log_to) : log(log_to) {}

    MacAddress mac{};
    DeviceState state;
    FaultTable faults;
    Journal journal;
    ExchangeLog& log;

    // Takes a new IPv4 address (host byte order); answers whether it now has it.
    std::function<bool(std::uint32_t address, const std::string& reason)> take_address;
    // The address the module answers on, as dotted text.
    std::function<std::string()> current_address;
};

}  // namespace devsim
