#include <cstdio>
#include <cstring>

#include "device/command_exchange.h"
#include "device/commands.h"
#include "link/session.h"
#include "text/text_codings.h"

namespace qm {
namespace {

int ReadState(const char* host, const char* request) {
    CommandReply reply;
    const int rc = CommandExchange(host, commands::kReadDigital, request, &reply);
    if (rc != RC_OK) return rc;
    return HexTextToByte(reply.text(4));
}

}  // namespace

int IoSetDo(const char* host, int state) {
    char request[8];
    std::snprintf(request, sizeof(request), "o%02X\r", state);
    CommandReply reply;
    return CommandExchange(host, commands::kSetDigitalOutput, request, &reply);
}

int IoGetDo(const char* host) { return ReadState(host, "o\r"); }
int IoGetDi(const char* host) { return ReadState(host, "i\r"); }

int ReadFirmVersion(const char* host, char* version) {
    CommandReply reply;
    const int rc = CommandExchange(host, commands::kFirmwareVersion, "v\r", &reply);
    if (rc != RC_OK) return rc;
    std::memcpy(version, reply.text(4), 20);
    version[20] = '\0';
    return RC_OK;
}

}  // namespace qm
