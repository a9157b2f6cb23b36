#include "result_codes.h"

#include "Qm_Nio.h"

namespace qmnio {

const std::vector<ResultCodeInfo> &resultCodeTable() {
    static const std::vector<ResultCodeInfo> table = {
        {RC_OK, "RC_OK", "success"},
        {RC_SOCKETS_START_FAILED, "RC_SOCKETS_START_FAILED",
         "the sockets layer could not be started"},
        {RC_SOCKETS_VERSION, "RC_SOCKETS_VERSION",
         "the sockets layer does not offer the version the library needs"},
        {RC_IFLIST_SOCKET_FAILED, "RC_IFLIST_SOCKET_FAILED",
         "the socket for listing the network interfaces could not be created"},
        {RC_IFLIST_QUERY_FAILED, "RC_IFLIST_QUERY_FAILED",
         "the list of network interfaces could not be read"},
        {RC_NO_INTERFACE, "RC_NO_INTERFACE",
         "there is no usable network interface (only loopback or point-to-point)"},
        {RC_SEVERAL_INTERFACES, "RC_SEVERAL_INTERFACES",
         "there is more than one usable network interface; the library needs exactly one"},
        {RC_NOT_READY, "RC_NOT_READY",
         "the library is not open, or its link is busy"},
        {RC_CONNECT_TIMEOUT, "RC_CONNECT_TIMEOUT",
         "the device did not accept the connection within the reply timeout"},
        {RC_TCP_SOCKET_FAILED, "RC_TCP_SOCKET_FAILED",
         "the stream socket could not be created"},
        {RC_EVENT_CREATE_FAILED, "RC_EVENT_CREATE_FAILED",
         "the readiness notification could not be created"},
        {RC_EVENT_SELECT_FAILED, "RC_EVENT_SELECT_FAILED",
         "the readiness notification could not be bound to the socket"},
        {RC_HOST_LOOKUP_FAILED, "RC_HOST_LOOKUP_FAILED",
         "the host is no dotted address and the name lookup did not find it"},
        {RC_CONNECT_FAILED, "RC_CONNECT_FAILED",
         "the connection could not be started (no route, or refused at once)"},
        {RC_CONNECT_EVENTS_FAILED, "RC_CONNECT_EVENTS_FAILED",
         "the outcome of the connection attempt could not be fetched"},
        {RC_NOT_CONNECTED, "RC_NOT_CONNECTED",
         "the connection attempt ended without a connection (refused or reset)"},
        {RC_SEND_NO_CONNECTION, "RC_SEND_NO_CONNECTION",
         "a send was attempted without an open connection"},
        {RC_SEND_FAILED, "RC_SEND_FAILED",
         "sending to the device failed and the connection was closed"},
        {RC_RECEIVE_NO_CONNECTION, "RC_RECEIVE_NO_CONNECTION",
         "a receive was attempted without an open connection"},
        {RC_RECEIVE_TIMEOUT, "RC_RECEIVE_TIMEOUT",
         "the device sent no reply within the reply timeout"},
        {RC_RECEIVE_EVENTS_FAILED, "RC_RECEIVE_EVENTS_FAILED",
         "the readiness of the reply could not be fetched"},
        {RC_RECEIVE_FAILED, "RC_RECEIVE_FAILED",
         "receiving from the device failed and the connection was closed"},
        {RC_RECEIVE_UNEXPECTED, "RC_RECEIVE_UNEXPECTED",
         "the device closed the connection early or sent a longer reply than expected"},
        {RC_CLOSE_NO_CONNECTION, "RC_CLOSE_NO_CONNECTION",
         "the connection was already closed by an earlier failed send"},
        {RC_UDP_NOT_READY, "RC_UDP_NOT_READY",
         "a datagram was to be sent while the link was not ready"},
        {RC_UDP_SOCKET_FAILED, "RC_UDP_SOCKET_FAILED",
         "the datagram socket could not be created"},
        {RC_UDP_TIMEOUT, "RC_UDP_TIMEOUT",
         "no datagram arrived within the reply timeout"},
        {RC_UDP_SEND_FAILED, "RC_UDP_SEND_FAILED",
         "sending the discovery datagram failed"},
        {RC_UDP_SEND_SHORT, "RC_UDP_SEND_SHORT",
         "the discovery datagram was sent only in part"},
        {RC_UDP_RECEIVE_FAILED, "RC_UDP_RECEIVE_FAILED",
         "receiving a datagram failed, or an empty datagram arrived"},
        {RC_UDP_WRONG_LENGTH, "RC_UDP_WRONG_LENGTH",
         "a datagram of the wrong length answered the discovery query"},
        {RC_UDP_NO_SOCKET, "RC_UDP_NO_SOCKET",
         "a datagram receive was attempted without a socket"},
        {RC_UDP_NO_DATA, "RC_UDP_NO_DATA",
         "the socket signalled data but no datagram could be read"},
        {RC_UDP_CLOSE_NO_SOCKET, "RC_UDP_CLOSE_NO_SOCKET",
         "a datagram socket close was attempted without a socket"},
        {RC_BAD_ARGUMENT, "RC_BAD_ARGUMENT",
         "the library refused an argument"},
        {RC_NOT_IN_SUBNET, "RC_NOT_IN_SUBNET",
         "the new address does not fit the subnet of this computer's interface"},
        {RC_DEVICE_NOT_FOUND, "RC_DEVICE_NOT_FOUND",
         "no device with that hardware address answered"},
        {RC_DEVICE_REJECTED, "RC_DEVICE_REJECTED",
         "the device rejected the command"},
        {RC_DEVICE_BAD_REPLY, "RC_DEVICE_BAD_REPLY",
         "the device's reply was complete but carried no usable data"},
    };
    return table;
}

ResultCodeInfo describeResultCode(int code) {
    for (const ResultCodeInfo &info : resultCodeTable()) {
        if (info.code == code) return info;
    }
    return {code, "RC_UNKNOWN", "a result code that this tool does not know"};
}

std::string formatResultCode(int code) {
    const ResultCodeInfo info = describeResultCode(code);
    return std::string(info.name) + " (" + std::to_string(code) + "): " + info.meaning;
}

} // namespace qmnio
