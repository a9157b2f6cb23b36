// Giving a module a new address: a static neighbour entry and a connection
// attempt make the module take the address; the setup channel then writes its
// network configuration as five hex record lines.
#pragma once

#include <cstdint>

namespace qm {

// The sequence after the checks: the static neighbour entry (RC_ARP_FAILED,
// with nothing sent, when the arp command cannot be started, fails or is
// killed at its bound of DEFAULT_REPLY_TIMEOUT), the connection attempt to
// ARP_TRIGGER_PORT, and the setup exchange, whose result is the result. A failed setup exchange takes
// the neighbour entry back, so that the address stays usable for whatever
// really owns it; a successful one leaves it in place.
int AssignAddress(const char* mac, const char* ip, int number);

int ConnectProbe(const char* host, int port);
int SetupExchange(const char* address, int number);
int SendSetupCommand(const char* text, int len);
int WriteConfigRecords(std::uint8_t o1, std::uint8_t o2, std::uint8_t o3, std::uint8_t o4,
                       int number);
int SendRecordLine(const std::uint8_t* record, int len);

// 0 when every 1 bit of the new address lies where the broadcast address has
// one, octet by octet in text order.
bool FitsSubnet(std::uint32_t address, std::uint32_t broadcast);

}  // namespace qm
