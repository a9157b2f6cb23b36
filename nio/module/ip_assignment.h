// Giving a module a new address: a static neighbour entry and a connection
// attempt make the module take the address; the setup channel then writes its
// network configuration as five hex record lines.
#pragma once

#include <cstdint>

#include "link/link.h"

namespace qm {

// The TCP port of the setup channel, and the port whose connection attempt
// makes a module take the address of the static neighbour entry.
constexpr int SETUP_PORT = 9999;
constexpr int ARP_TRIGGER_PORT = 1;

// The sequence after the checks: the static neighbour entry (RC_ARP_FAILED,
// with nothing sent, when the arp command cannot be started, fails or is
// killed at its bound of DEFAULT_REPLY_TIMEOUT), the connection attempt to
// ARP_TRIGGER_PORT, and the setup exchange, whose result is the result. A
// failed setup exchange takes back the neighbour entry that this call made,
// so that the address stays usable for whatever really owns it: a permanent
// entry that was there before is put back as it was, any other entry is
// deleted (one the system had learned, it learns again). When the table
// cannot be read first, the result is RC_ARP_FAILED with nothing changed. A
// successful exchange leaves the new entry in place. One assignment runs at a
// time in the process, so that two calls for one module never mix their arp
// commands and dialogues; other calls are not held by it. on: the interface
// that QM_NIO_INTERFACE chose, on which the neighbour entry is read, made and
// taken back; null when the library found the one usable interface by itself.
int AssignAddress(Link& link, const char* mac, std::uint32_t address, int number,
                  const InterfaceEntry* on = nullptr);

int ConnectProbe(Link& link, std::uint32_t address, int port);
int SetupExchange(Link& link, std::uint32_t address, int number);
int SendSetupCommand(Link& link, const char* text, int len);
int WriteConfigRecords(Link& link, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                       std::uint8_t o4, int number);
int SendRecordLine(Link& link, const std::uint8_t* record, int len);

// 0 when every 1 bit of the new address lies where the broadcast address has
// one, octet by octet in text order.
bool FitsSubnet(std::uint32_t address, std::uint32_t broadcast);

}  // namespace qm
