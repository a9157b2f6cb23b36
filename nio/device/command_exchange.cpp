#include "device/command_exchange.h"

#include "link/session.h"

namespace qm {

int CommandExchange(const char* host, const char* request, int request_length,
                    std::uint8_t* reply, int expected_length) {
    int rc = TcpOpen(host, COMMAND_PORT);
    if (rc != RC_OK) return rc;
    if (request_length != 0) {
        rc = TcpSend(request, request_length);
        if (rc != RC_OK) return rc;
    }
    rc = TcpReceiveReply(reply, expected_length);
    if (rc != RC_OK) return rc;
    rc = TcpClose();
    if (reply[0] == 'N') return RC_DEVICE_REJECTED;
    return rc;
}

}  // namespace qm
