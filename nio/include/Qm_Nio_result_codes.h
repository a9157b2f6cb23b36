/*
 * Qm_Nio result codes: the one table of every code the library returns.
 *
 * Each entry is QM_NIO_RESULT_CODE(name, value, meaning). The public header builds
 * its constants from it; tools, bindings and the documentation take their names
 * and sentences from here, and a test fails when one of them drifts. Values are
 * fixed and never reused; the numbering has gaps on purpose.
 */
#ifndef QM_NIO_RESULT_CODES_H
#define QM_NIO_RESULT_CODES_H

/* The parameter is itself a macro, applied once to each row, so one list can yield different code.
   With QM_NIO_ENUM_ENTRY the first row expands to "RC_OK = 0," and the sentence is dropped. The
   rows carry no separators; the macro passed in supplies them. Every row but the last needs its
   closing backslash, and a // comment inside the list would swallow the rows after it, because
   lines are joined before comments are removed. Failure codes must stay negative: reads such as
   Qm_IO_Get_Do return data of 0 or more through the same int. */
#define QM_NIO_RESULT_CODES(QM_NIO_RESULT_CODE) \
    QM_NIO_RESULT_CODE(RC_OK, 0, "success") \
    QM_NIO_RESULT_CODE(RC_SOCKETS_START_FAILED, -10, "the sockets layer could not be started") \
    QM_NIO_RESULT_CODE(RC_SOCKETS_VERSION, -11, "the sockets layer does not offer the version the library needs") \
    QM_NIO_RESULT_CODE(RC_IFLIST_SOCKET_FAILED, -12, "the socket for listing the network interfaces could not be created") \
    QM_NIO_RESULT_CODE(RC_IFLIST_QUERY_FAILED, -13, "the list of network interfaces could not be read") \
    QM_NIO_RESULT_CODE(RC_NO_INTERFACE, -14, "there is no usable network interface (only loopback or point-to-point), or none that QM_NIO_INTERFACE names") \
    QM_NIO_RESULT_CODE(RC_SEVERAL_INTERFACES, -15, "there is more than one usable network interface (or QM_NIO_INTERFACE names several); choose one with QM_NIO_INTERFACE") \
    QM_NIO_RESULT_CODE(RC_NOT_READY, -100, "the library is not open (Qm_Open missing, failed or undone by Qm_Close)") \
    QM_NIO_RESULT_CODE(RC_CONNECT_TIMEOUT, -101, "nothing accepted the connection within the reply timeout") \
    QM_NIO_RESULT_CODE(RC_TCP_SOCKET_FAILED, -102, "the stream socket could not be created") \
    QM_NIO_RESULT_CODE(RC_EVENT_CREATE_FAILED, -103, "the readiness notification could not be created") \
    QM_NIO_RESULT_CODE(RC_EVENT_SELECT_FAILED, -104, "the socket could not be prepared for the bounded wait") \
    QM_NIO_RESULT_CODE(RC_HOST_LOOKUP_FAILED, -105, "the host is no dotted address and the name lookup did not find it") \
    QM_NIO_RESULT_CODE(RC_CONNECT_FAILED, -106, "the connection attempt could not be started (for instance no route to the address)") \
    QM_NIO_RESULT_CODE(RC_CONNECT_EVENTS_FAILED, -107, "the outcome of the connection attempt could not be fetched") \
    QM_NIO_RESULT_CODE(RC_NOT_CONNECTED, -108, "the wait for the connection ended without the attempt finishing") \
    QM_NIO_RESULT_CODE(RC_SEND_NO_CONNECTION, -200, "a send was attempted without an open connection") \
    QM_NIO_RESULT_CODE(RC_SEND_FAILED, -201, "sending to the device failed and the connection was closed (also when nothing accepted the connection)") \
    QM_NIO_RESULT_CODE(RC_RECEIVE_NO_CONNECTION, -300, "a receive was attempted without an open connection") \
    QM_NIO_RESULT_CODE(RC_RECEIVE_TIMEOUT, -301, "the device sent no reply within the reply timeout") \
    QM_NIO_RESULT_CODE(RC_RECEIVE_EVENTS_FAILED, -302, "the readiness of the reply could not be fetched") \
    QM_NIO_RESULT_CODE(RC_RECEIVE_FAILED, -303, "receiving from the device failed and the connection was closed") \
    QM_NIO_RESULT_CODE(RC_RECEIVE_UNEXPECTED, -304, "the device closed the connection early or sent a longer reply than expected") \
    QM_NIO_RESULT_CODE(RC_CLOSE_NO_CONNECTION, -400, "the connection was already closed by an earlier failed send") \
    QM_NIO_RESULT_CODE(RC_UDP_NOT_READY, -500, "a datagram was to be sent while the link was not ready") \
    QM_NIO_RESULT_CODE(RC_UDP_SOCKET_FAILED, -501, "the datagram socket could not be created") \
    QM_NIO_RESULT_CODE(RC_UDP_TIMEOUT, -504, "no datagram arrived within the reply timeout") \
    QM_NIO_RESULT_CODE(RC_UDP_SEND_FAILED, -507, "sending the discovery datagram failed") \
    QM_NIO_RESULT_CODE(RC_UDP_SEND_SHORT, -508, "the discovery datagram was sent only in part") \
    QM_NIO_RESULT_CODE(RC_UDP_RECEIVE_FAILED, -509, "receiving a datagram failed (also one longer than the receive area), or an empty datagram arrived") \
    QM_NIO_RESULT_CODE(RC_UDP_WRONG_LENGTH, -510, "a datagram that fit the receive area but not the expected length answered the discovery query") \
    QM_NIO_RESULT_CODE(RC_UDP_NO_SOCKET, -511, "a datagram receive was attempted without a socket") \
    QM_NIO_RESULT_CODE(RC_UDP_NO_DATA, -512, "the wait for a datagram ended without one to read") \
    QM_NIO_RESULT_CODE(RC_UDP_CLOSE_NO_SOCKET, -513, "a datagram socket close was attempted without a socket") \
    QM_NIO_RESULT_CODE(RC_BAD_ARGUMENT, -1005, "the library refused an argument") \
    QM_NIO_RESULT_CODE(RC_NOT_IN_SUBNET, -1007, "the new address does not fit the subnet of this computer's interface") \
    QM_NIO_RESULT_CODE(RC_DEVICE_NOT_FOUND, -1008, "no device with that hardware address answered") \
    QM_NIO_RESULT_CODE(RC_DEVICE_REJECTED, -1009, "the device rejected the command") \
    QM_NIO_RESULT_CODE(RC_DEVICE_BAD_REPLY, -1010, "the device's reply was complete but carried no usable data") \
    QM_NIO_RESULT_CODE(RC_ARP_FAILED, -1011, "the system's arp command could not be started, failed or did not finish in time, or the neighbour table could not be read (changing the address entry needs root or administrator rights)")

#endif /* QM_NIO_RESULT_CODES_H */
