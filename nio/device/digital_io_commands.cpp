/*
 * Builds the digital I/O and firmware version requests and decodes their replies, each through one
 * CommandExchange with a reply area on the stack. Both state reads share ReadState and differ only
 * in the request letter. Reply data starts at offset 4, and it is decoded only when the exchange
 * gave RC_OK.
 */
#include <cstdio>
#include <cstring>

#include "device/command_exchange.h"
#include "device/commands.h"
#include "text/hex_codings.h"

namespace qm {
namespace {

// Data and failure share the one int: a failed exchange returns its negative code, otherwise the
// decoded byte is the result, so callers tell them apart by the sign.
int ReadState(Link& link, std::uint32_t address, const char* request) {
    CommandReply reply;
    const int rc = CommandExchange(link, address, commands::kReadDigital, request, &reply);
    if (rc != RC_OK) return rc;
    return HexTextToByte(reply.text(4));
}

}  // namespace

int IoSetDo(Link& link, std::uint32_t address, int state) {
    char request[8];
    // State 1 gives "o01\r", exactly the 4 bytes that kSetDigitalOutput sends; a state above 0xFF
    // would widen the field and push the CR out of the sent length.
    std::snprintf(request, sizeof(request), "o%02X\r", state);
    CommandReply reply;
    return CommandExchange(link, address, commands::kSetDigitalOutput, request, &reply);
}

int IoGetDo(Link& link, std::uint32_t address) { return ReadState(link, address, "o\r"); }
int IoGetDi(Link& link, std::uint32_t address) { return ReadState(link, address, "i\r"); }

int ReadFirmVersion(Link& link, std::uint32_t address, char* version) {
    CommandReply reply;
    const int rc = CommandExchange(link, address, commands::kFirmwareVersion, "v\r", &reply);
    if (rc != RC_OK) return rc;
    // Offsets 4 to 23 of the 25-byte reply are copied as they are, with no check of the
    // characters. The copy brings no terminator of its own, hence the NUL at index 20; after a
    // failed exchange version stays unwritten.
    std::memcpy(version, reply.text(4), 20);
    version[20] = '\0';
    return RC_OK;
}

}  // namespace qm
