#include "module/ip_assignment.h"

#include <cstring>
#include <mutex>
#include <new>

#include "device/command_exchange.h"
#include "text/argument_texts.h"
#include "text/dotted_address.h"
#include "text/hex_codings.h"

namespace qm {
namespace {

constexpr int kSetupPauseMs = 100;
constexpr int kRecordArea = 37;
constexpr int kLineArea = 76;
constexpr std::uint8_t kEndByte = 0xFF;

// Octet i (0 = first in text order) of an address in network byte order.
std::uint8_t Octet(std::uint32_t address, int i) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);
    return bytes[i];
}

void StartRecord(std::uint8_t* record, std::uint8_t count, std::uint16_t offset,
                 std::uint8_t type) {
    std::memset(record, 0, kRecordArea);
    record[0] = count;
    record[1] = static_cast<std::uint8_t>(offset >> 8);
    record[2] = static_cast<std::uint8_t>(offset & 0xFF);
    record[3] = type;
    record[4 + count] = kEndByte;
}

// Undoes the static entry of a failed assignment, given the complete entry
// that the table held before (null: none). An administrator's permanent entry
// is put back as it was; one that already named mac was never changed. An
// entry that the system had learned is deleted like one that did not exist:
// the arp command can only write permanent entries, and a learned address
// made permanent would outlive the device that answered for it, whereas the
// system learns the address again when it next needs it.
void TakeBackEntry(const char* ip, const char* mac, const InterfaceEntry* on,
                   const platform::NeighbourEntry* before, int bound) {
    if (before == nullptr || !before->permanent) {
        platform::RunArpDeleteCommand(ip, on, bound);
        return;
    }
    std::uint8_t assigned[6];
    if (ParseMacText(mac, assigned) == 0 && std::memcmp(assigned, before->hardware, 6) == 0) return;
    char previous[18];
    for (int i = 0; i < 6; ++i) {
        HexByteToText(previous + 3 * i, before->hardware[i]);
        previous[3 * i + 2] = i < 5 ? '-' : '\0';
    }
    platform::RunArpSetCommand(ip, previous, on, bound);
}

// True when the table shows for ip exactly what it showed before.
bool TableUnchanged(const char* ip, const InterfaceEntry* on,
                    platform::NeighbourLookup lookupBefore,
                    const platform::NeighbourEntry& before) {
    platform::NeighbourEntry now;
    const platform::NeighbourLookup lookup = platform::ReadNeighbourEntry(ip, on, &now);
    if (lookup != lookupBefore) return false;
    return lookup == platform::NeighbourLookup::Absent ||
           (now.permanent == before.permanent &&
            std::memcmp(now.hardware, before.hardware, 6) == 0);
}

// One assignment at a time in the process. An assignment of another thread
// may hold the turn when the process forks; in the child that thread does not
// exist, so the child gets a free turn, made anew.
std::mutex& AssignmentTurn() {
    static std::mutex turn;
    static const bool forkHandled =
        (platform::WhenProcessForks(nullptr, nullptr, [] { new (&AssignmentTurn()) std::mutex; }),
         true);
    (void)forkHandled;
    return turn;
}

}  // namespace

bool FitsSubnet(std::uint32_t address, std::uint32_t broadcast) {
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t octet = Octet(address, i);
        if ((octet & Octet(broadcast, i)) != octet) return false;
    }
    return true;
}

int ConnectProbe(Link& link, std::uint32_t address, int port) {
    const int rc = TcpOpen(link, address, port);
    if (rc != RC_OK) return rc;
    return TcpClose(link);
}

int SendSetupCommand(Link& link, const char* text, int len) {
    const int rc = TcpSend(link, text, len);
    if (rc != RC_OK) return rc;
    return TcpSend(link, "\r", 1);
}

int SendRecordLine(Link& link, const std::uint8_t* record, int len) {
    char line[kLineArea];
    line[0] = ':';
    for (int i = 0; i < len; ++i) HexByteToText(line + 1 + 2 * i, record[i]);
    line[2 * len + 1] = '\\';
    return TcpSend(link, line, 2 * len + 2);
}

int WriteConfigRecords(Link& link, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                       std::uint8_t o4, int number) {
    struct RecordShape {
        std::uint8_t count;
        std::uint16_t offset;
        std::uint8_t type;
    };
    static const RecordShape kRecords[] = {{0x20, 0x0000, 0x10},
                                           {0x20, 0x0020, 0x10},
                                           {0x20, 0x0040, 0x10},
                                           {0x18, 0x0060, 0x10},
                                           {0x00, 0x0000, 0x01}};

    std::uint8_t record[kRecordArea];
    for (const RecordShape& shape : kRecords) {
        StartRecord(record, shape.count, shape.offset, shape.type);
        if (&shape == &kRecords[0]) {
            std::uint8_t* data = record + 4;
            data[0] = o1;
            data[1] = o2;
            data[2] = o3;
            data[3] = o4;
            data[6] = static_cast<std::uint8_t>(number & 0xFF);
            data[16] = 0x4C;
            data[17] = 0x01;
            data[20] = static_cast<std::uint8_t>(COMMAND_PORT & 0xFF);  // low byte first
            data[21] = static_cast<std::uint8_t>(COMMAND_PORT >> 8);
            data[28] = 0xC0;
        }
        const int rc = SendRecordLine(link, record, shape.count + 5);
        if (rc != RC_OK) return rc;
        platform::PauseMilliseconds(kSetupPauseMs);
    }
    return RC_OK;
}

int SetupExchange(Link& link, std::uint32_t address, int number) {
    int rc = TcpOpen(link, address, SETUP_PORT);
    if (rc != RC_OK) return rc;
    std::uint8_t chunk[CHUNK_SIZE];
    int count = 0;
    // The module's opening data and its answer to "M" only pace the dialogue.
    rc = TcpReceiveChunk(link, chunk, &count);
    if (rc != RC_OK) return rc;
    rc = TcpSend(link, "M", 1);
    if (rc != RC_OK) return rc;
    rc = TcpReceiveChunk(link, chunk, &count);
    if (rc != RC_OK) return rc;
    platform::PauseMilliseconds(kSetupPauseMs);

    // A failed send closes the connection, so every later send fails without
    // sending and the final close reports it (-400): no result is lost here.
    SendSetupCommand(link, "S0", 2);
    WriteConfigRecords(link, Octet(address, 0), Octet(address, 1), Octet(address, 2),
                       Octet(address, 3), number);
    SendSetupCommand(link, "RS", 2);
    return TcpClose(link);
}

int AssignAddress(Link& link, const char* mac, std::uint32_t address, int number,
                  const InterfaceEntry* on) {
    std::lock_guard<std::mutex> lock(AssignmentTurn());
    char ip[16];
    FormatDottedText(address, ip);
    // What the table held for the address decides how a failure is taken
    // back; without knowing it, the table is left alone.
    platform::NeighbourEntry before;
    const platform::NeighbourLookup lookup = platform::ReadNeighbourEntry(ip, on, &before);
    if (lookup == platform::NeighbourLookup::Unreadable) return RC_ARP_FAILED;
    // The command is waited for so that the probe below cannot go out before
    // the static entry exists. It is a local program: its bound is the
    // default reply timeout, not a wait for a device that a caller may have
    // shortened or raised.
    const int bound = DEFAULT_REPLY_TIMEOUT;
    const bool found = lookup == platform::NeighbourLookup::Found;
    if (!platform::RunArpSetCommand(ip, mac, on, bound)) {
        // Judged failed is not the same as nothing done: the command may have
        // written the entry and then failed, hung to its bound, or had its
        // status taken. The table tells; what it held before is put back.
        if (!TableUnchanged(ip, on, lookup, before))
            TakeBackEntry(ip, mac, on, found ? &before : nullptr, bound);
        return RC_ARP_FAILED;
    }
    ConnectProbe(link, address, ARP_TRIGGER_PORT);
    const int rc = SetupExchange(link, address, number);
    if (rc != RC_OK) TakeBackEntry(ip, mac, on, found ? &before : nullptr, bound);
    return rc;
}

}  // namespace qm
