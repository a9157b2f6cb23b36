#include "device/command_exchange.h"

#include <cstring>

namespace qm {

int CommandExchange(const char* host, const Command& command, const char* request,
                    CommandReply* reply) {
    std::memset(reply->bytes, 0, sizeof(reply->bytes));
    int rc = TcpOpenAndSend(host, COMMAND_PORT, request, command.requestLength);
    if (rc != RC_OK) return rc;
    rc = TcpReceiveReply(reply->bytes, command.replyLength);
    if (rc != RC_OK) return rc;
    rc = TcpClose();
    if (reply->bytes[0] == 'N') return RC_DEVICE_REJECTED;
    return rc;
}

}  // namespace qm
