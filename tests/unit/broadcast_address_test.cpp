/*
 * Checks how opening the library picks the broadcast address of the one usable interface, and what
 * a failed search leaves behind. Each table row puts an interface list and a list result into two
 * globals, which a fake lister hands to the search inside qm::OpenSession; the session's address
 * text and the exports are then compared with the row. Two more tests call the search directly and
 * open the library on the real interface list. The globals keep their values between tests, so a
 * test that uses the fake sets both first.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <vector>

#include "Qm_Nio.h"
#include "session_probe.h"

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

// Sets the count to 0 before a failure can return, and stops at the caller's capacity, so a longer
// list is cut without an error.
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
    const char* text;  // the session's broadcast address afterwards; empty: not open
};

// Every open starts from a library that is open on another subnet: a failed
// search must leave it not open, with no address that the address exports
// could still use, whatever the search saw on the way.
TEST(FindBroadcastAddress, OpenTable) {
    std::vector<InterfaceEntry> many;
    for (int i = 0; i < 25; ++i) many.push_back(Entry("127.0.0.1", "255.0.0.0", true));
    many.push_back(Entry("192.168.5.9", "255.255.255.0"));  // 26th: never examined
    // Nineteen loopback entries put the usable one at index 19, the last place within the limit of
    // 20.
    std::vector<InterfaceEntry> twentieth(19, Entry("127.0.0.1", "255.0.0.0", true));
    twentieth.push_back(Entry("172.16.3.4", "255.255.0.0"));

    const Case cases[] = {
        {"one",
         {Entry("127.0.0.1", "255.0.0.0", true), Entry("192.168.1.10", "255.255.255.0")},
         ListResult::Ok,
         RC_OK,
         "192.168.1.255"},
        {"class A", {Entry("10.0.0.5", "255.0.0.0")}, ListResult::Ok, RC_OK, "10.255.255.255"},
        {"two",
         {Entry("192.168.1.10", "255.255.255.0"), Entry("10.1.2.3", "255.255.0.0")},
         ListResult::Ok,
         RC_SEVERAL_INTERFACES,
         ""},
        {"none", {}, ListResult::Ok, RC_NO_INTERFACE, ""},
        {"loopback only",
         {Entry("127.0.0.1", "255.0.0.0", true)},
         ListResult::Ok,
         RC_NO_INTERFACE,
         ""},
        {"point-to-point skipped",
         {Entry("10.8.0.2", "255.255.255.255", false, true), Entry("192.168.7.7", "255.255.252.0")},
         ListResult::Ok,
         RC_OK,
         "192.168.7.255"},
        {"only the first 20 are examined", many, ListResult::Ok, RC_NO_INTERFACE, ""},
        {"the 20th is examined", twentieth, ListResult::Ok, RC_OK, "172.16.255.255"},
        {"socket failed", {}, ListResult::SocketFailed, RC_IFLIST_SOCKET_FAILED, ""},
        {"query failed", {}, ListResult::QueryFailed, RC_IFLIST_QUERY_FAILED, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qmtest::OpenWithBroadcast("10.200.255.255"), RC_OK);
        g_entries = c.entries;
        g_result = c.listResult;
        EXPECT_EQ(qm::OpenSession(FakeLister), c.expected) << c.name;
        EXPECT_EQ(qmtest::SessionBroadcastText(), c.text) << c.name;
        if (c.expected != RC_OK) {
            // Both address exports see a library that is not open.
            char text[16] = "untouched";
            EXPECT_EQ(Qm_Get_IPAddress("02-11-22-33-44-55", text, 16), RC_NOT_READY) << c.name;
            EXPECT_EQ(Qm_Set_IPAddress("02-11-22-33-44-55", "10.200.0.7", 0), RC_NOT_READY)
                << c.name;
            EXPECT_EQ(Qm_IO_Get_Di("127.0.0.1"), RC_NOT_READY) << c.name;
        }
        qm::CloseSession();
    }
}

// The 7 is a marker: two usable entries end the search with an error, and the caller's variable
// must still hold it.
TEST(FindBroadcastAddress, WritesOnlyOnSuccess) {
    g_entries = {Entry("192.168.1.10", "255.255.255.0"), Entry("10.1.2.3", "255.255.0.0")};
    g_result = ListResult::Ok;
    std::uint32_t broadcast = 7;
    EXPECT_EQ(qm::FindBroadcastAddress(&broadcast, FakeLister), RC_SEVERAL_INTERFACES);
    EXPECT_EQ(broadcast, 7u);
}

TEST(FindBroadcastAddress, RealInterfaceListOfTheTestNamespace) {
    ASSERT_EQ(Qm_Open(), RC_OK);
    EXPECT_EQ(qmtest::SessionBroadcastText(), "10.99.0.255");
    Qm_Close();
}

}  // namespace
