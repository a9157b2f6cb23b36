/*
 * The discovery datagrams of the network modules: the query that every module
 * answers on its discovery port, and the layout of the reply.
 *
 * The library's search by hardware address and the listing of all modules
 * (qmnio scan, the Python package) read these values from this one file; the
 * Python package generates its constants from the #define lines when it is
 * built, so keep each of them on one line in the form
 * "#define QM_DISCOVERY_NAME value". Plain C, so that any tool can include it;
 * programs reach it through the CMake target Qm::DiscoveryProtocol.
 */
#ifndef QM_NIO_DISCOVERY_DATAGRAM_H
#define QM_NIO_DISCOVERY_DATAGRAM_H

/* UDP port of the query; each module answers to the query's source address and port. */
#define QM_DISCOVERY_PORT 30718
/* The query: always these four bytes. */
#define QM_DISCOVERY_QUERY_BYTES 0x00, 0x00, 0x00, 0xF6
#define QM_DISCOVERY_QUERY_LENGTH 4
/* A reply is exactly this long; a datagram of any other length is no reply. */
#define QM_DISCOVERY_REPLY_LENGTH 30
/* Where the module's hardware address sits in a reply, in text order. */
#define QM_DISCOVERY_REPLY_MAC_OFFSET 24
#define QM_DISCOVERY_MAC_LENGTH 6

#endif /* QM_NIO_DISCOVERY_DATAGRAM_H */
