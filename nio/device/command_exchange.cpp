/*
 * Runs one command as a fixed sequence on the caller's link: clear the reply, open and send,
 * receive, close. The first failing step before the close ends it with that step's code.
 */
#include "device/command_exchange.h"

#include <cstring>

namespace qm {

int CommandExchange(Link& link, std::uint32_t address, const Command& command, const char* request,
                    CommandReply* reply) {
    std::memset(reply->bytes, 0, sizeof(reply->bytes));
    int rc = TcpOpenAndSend(link, address, COMMAND_PORT, request, command.requestLength);
    if (rc != RC_OK) return rc;
    rc = TcpReceiveReply(link, reply->bytes, command.replyLength);
    if (rc != RC_OK) return rc;
    rc = TcpClose(link);
    // Tested only after the close, so that a rejected command has its connection closed too; the
    // rejection takes precedence over an error from the close.
    if (reply->bytes[0] == 'N') return RC_DEVICE_REJECTED;
    return rc;
}

}  // namespace qm
