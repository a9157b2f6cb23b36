// How qmnio prints a scan: the line of a module and the JSON result.
#include "module_listing.h"

#include <gtest/gtest.h>

#include "../support/scan_replies.h"

#include <cstdint>
#include <vector>

namespace qmnio {
namespace {

using namespace scan_replies;

// Notes follow the address after an exclamation mark and are joined by semicolons; a module
// without notes ends at its address, with no trailing separator.
TEST(ModuleListing, LineNamesBothAddressesAndItsNotes) {
    EXPECT_EQ(moduleLine({"02-11-22-33-44-01", "10.77.0.11", {}}), "02-11-22-33-44-01  10.77.0.11");
    EXPECT_EQ(moduleLine({"02-11-22-33-44-01", "10.77.0.255", {"a", "b"}}),
              "02-11-22-33-44-01  10.77.0.255  ! a; b");
}

TEST(ModuleListing, JsonIsOneObjectWithTheListAndTheCounts) {
    // The limit of 1 makes the order of replies matter. The first fills the listing, the second is
    // well formed but finds no room and counts as left out, and the third has 31 bytes and counts
    // as skipped even though the listing is already full.
    ScanListing listing(kInterface, kMask24, 1);
    take(listing, reply(30, 0x01), host(255));
    take(listing, reply(30, 0x02), host(12));
    take(listing, reply(31), host(13));
    EXPECT_EQ(
        scanJson(listing, "2"),
        R"({"command":"scan","ok":true,"modules":[{"mac":"02-11-22-33-44-01","ip":"10.77.0.255",)"
        R"("notes":["the subnet's broadcast address"]}],"skipped":1,"left_out":1})");
    // Once a module is listed, the wait of 2 s appears in no note. The skipped datagrams are
    // reported before the replies left out.
    EXPECT_EQ(scanNotes(listing, "2"),
              (std::vector<std::string>{
                  "qmnio: scan: skipped 1 datagram that is no reply (a reply has 30 bytes); the "
                  "first: a 31-byte datagram from 10.77.0.13",
                  "qmnio: scan: the listing stops at 1 module; 1 further reply was left out"}));
}

// The wait is passed as text and appears in the message as given, 0.3. The empty list and both
// zero counts stay in the object, so a script finds the same members as after a success.
TEST(ModuleListing, NoModuleGivesAJsonFailureWithAnEmptyList) {
    const ScanListing listing(kInterface, kMask24);
    EXPECT_EQ(scanJson(listing, "0.3"),
              R"({"command":"scan","ok":false,"error":"NOT_FOUND","message":"no module answered )"
              R"(within 0.3 s","modules":[],"skipped":0,"left_out":0})");
    EXPECT_EQ(scanNotes(listing, "0.3"),
              std::vector<std::string>{"qmnio: scan: no module answered within 0.3 s"});
}

// SCAN_FAILED sets this apart from a scan that ran and found nothing. The reason is passed through
// unchanged, and the object has an empty list but no counts.
TEST(ModuleListing, AScanThatCouldNotBeMadeIsAJsonFailureToo) {
    EXPECT_EQ(
        scanFailureJson(
            "sending the discovery query to 10.77.0.255 failed: Network is unreachable"),
        R"({"command":"scan","ok":false,"error":"SCAN_FAILED","message":"sending the discovery query )"
        R"(to 10.77.0.255 failed: Network is unreachable","modules":[]})");
}

}  // namespace
}  // namespace qmnio
