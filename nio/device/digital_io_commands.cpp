#include <cstdio>
#include <cstring>

#include "device/command_exchange.h"
#include "device/commands.h"
#include "link/session.h"
#include "text/text_codings.h"

namespace qm {
namespace {

constexpr int kIoReplyLength = 7;

int ReadState(const char* host, const char* request) {
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    const int rc = CommandExchange(host, request, 2, reply, kIoReplyLength);
    if (rc != RC_OK) return rc;
    return HexTextToByte(reinterpret_cast<const char*>(reply) + 4);
}

}  // namespace

int IoSetDo(const char* host, int state) {
    char request[8];
    std::snprintf(request, sizeof(request), "o%02X\r", state);
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    return CommandExchange(host, request, 4, reply, kIoReplyLength);
}

int IoGetDo(const char* host) { return ReadState(host, "o\r"); }
int IoGetDi(const char* host) { return ReadState(host, "i\r"); }

int ReadFirmVersion(const char* host, char* version) {
    std::uint8_t reply[kReplyArea];
    std::memset(reply, 0, sizeof(reply));
    const int rc = CommandExchange(host, "v\r", 2, reply, 25);
    if (rc != RC_OK) return rc;
    std::memcpy(version, reply + 4, 20);
    version[20] = '\0';
    return RC_OK;
}

}  // namespace qm
