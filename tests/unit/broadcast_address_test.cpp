#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <vector>

#include "link/session.h"

namespace {

using qm::platform::InterfaceEntry;
using qm::platform::ListResult;

InterfaceEntry Entry(const char* address, const char* netmask, bool loopback = false,
                     bool p2p = false) {
    InterfaceEntry e;
    e.address = inet_addr(address);
    e.netmask = inet_addr(netmask);
    e.loopback = loopback;
    e.pointToPoint = p2p;
    return e;
}

// The lister is a plain function pointer, so the fake reads a static list.
std::vector<InterfaceEntry> g_entries;
ListResult g_result = ListResult::Ok;

ListResult FakeLister(InterfaceEntry* out, int capacity, int* count) {
    *count = 0;
    if (g_result != ListResult::Ok) return g_result;
    for (const InterfaceEntry& e : g_entries) {
        if (*count == capacity) break;
        out[(*count)++] = e;
    }
    return ListResult::Ok;
}

struct Case {
    const char* name;
    std::vector<InterfaceEntry> entries;
    ListResult listResult;
    int expected;
    const char* text;  // broadcast text afterwards
    qm::LinkState state;
};

TEST(FindBroadcastAddress, Table) {
    std::vector<InterfaceEntry> many;
    for (int i = 0; i < 25; ++i) many.push_back(Entry("127.0.0.1", "255.0.0.0", true));
    many.push_back(Entry("192.168.5.9", "255.255.255.0"));  // 26th: never examined
    std::vector<InterfaceEntry> twentieth(19, Entry("127.0.0.1", "255.0.0.0", true));
    twentieth.push_back(Entry("172.16.3.4", "255.255.0.0"));

    const Case cases[] = {
        {"one", {Entry("127.0.0.1", "255.0.0.0", true), Entry("192.168.1.10", "255.255.255.0")},
         ListResult::Ok, RC_OK, "192.168.1.255", qm::LINK_READY},
        {"class A", {Entry("10.0.0.5", "255.0.0.0")}, ListResult::Ok, RC_OK, "10.255.255.255",
         qm::LINK_READY},
        {"two: the last one is kept",
         {Entry("192.168.1.10", "255.255.255.0"), Entry("10.1.2.3", "255.255.0.0")},
         ListResult::Ok, RC_SEVERAL_INTERFACES, "10.1.255.255", qm::LINK_CLOSED},
        {"none", {}, ListResult::Ok, RC_NO_INTERFACE, "previous", qm::LINK_CLOSED},
        {"loopback only", {Entry("127.0.0.1", "255.0.0.0", true)}, ListResult::Ok,
         RC_NO_INTERFACE, "previous", qm::LINK_CLOSED},
        {"point-to-point skipped",
         {Entry("10.8.0.2", "255.255.255.255", false, true), Entry("192.168.7.7", "255.255.252.0")},
         ListResult::Ok, RC_OK, "192.168.7.255", qm::LINK_READY},
        {"only the first 20 are examined", many, ListResult::Ok, RC_NO_INTERFACE, "previous",
         qm::LINK_CLOSED},
        {"the 20th is examined", twentieth, ListResult::Ok, RC_OK, "172.16.255.255",
         qm::LINK_READY},
        {"socket failed", {}, ListResult::SocketFailed, RC_IFLIST_SOCKET_FAILED, "previous",
         qm::LINK_CLOSED},
        {"query failed", {}, ListResult::QueryFailed, RC_IFLIST_QUERY_FAILED, "previous",
         qm::LINK_CLOSED},
    };
    for (const Case& c : cases) {
        g_entries = c.entries;
        g_result = c.listResult;
        char dst[16];
        std::strcpy(dst, "previous");
        qm::TheSession().linkState = qm::LINK_READY;
        EXPECT_EQ(qm::FindBroadcastAddress(dst, FakeLister), c.expected) << c.name;
        EXPECT_STREQ(dst, c.text) << c.name;
        EXPECT_EQ(qm::TheSession().linkState, c.state) << c.name;
    }
}

TEST(FindBroadcastAddress, RealInterfaceListOfTheTestNamespace) {
    // In the order of Qm_Open: where the sockets layer must be started, the
    // query socket depends on it.
    ASSERT_EQ(qm::LinkStartup(), RC_OK);
    char dst[16] = {};
    EXPECT_EQ(qm::FindBroadcastAddress(dst), RC_OK);
    EXPECT_STREQ(dst, "10.99.0.255");
    qm::LinkCleanup();
}

}  // namespace
