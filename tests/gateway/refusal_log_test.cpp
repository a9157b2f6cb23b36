// Refused commands are logged at most once per module per second, and the
// next line says how many were left out; the neighbour table is read as the
// kernel writes it.
#include <gtest/gtest.h>

#include "core/neighbour_table.h"
#include "core/refusal_log.h"

namespace {

using namespace std::chrono_literals;

TEST(RefusalLog, OneLinePerModulePerSecondWithTheCountLeftOut) {
    qmgw::RefusalLog log;
    const auto t0 = qmgw::RefusalLog::Clock::time_point{} + 100s;
    EXPECT_EQ(log.Line("m1", "bad", t0), "module m1: bad");
    for (int i = 0; i < 4725; ++i) EXPECT_EQ(log.Line("m1", "bad", t0 + 10ms), "");
    EXPECT_EQ(log.Line("m2", "other", t0 + 20ms), "module m2: other");  // its own second
    EXPECT_EQ(log.Line("m1", "bad", t0 + 1s),
              "module m1: bad (4725 more refused since the last line)");
    EXPECT_EQ(log.Line("m1", "bad", t0 + 2s), "module m1: bad");
}

TEST(NeighbourTable, CompleteEntriesOnly) {
    const char table[] =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.77.0.11       0x1         0x2         02:11:22:33:44:0a     *        veth0\n"
        "10.77.0.12       0x1         0x0         00:00:00:00:00:00     *        veth0\n"
        "10.77.0.111      0x1         0x2         02:11:22:33:44:0b     *        veth0\n";
    EXPECT_EQ(qmgw::NeighbourTableMacIn(table, "10.77.0.11"), "02-11-22-33-44-0A");
    EXPECT_EQ(qmgw::NeighbourTableMacIn(table, "10.77.0.12"), "");  // incomplete
    EXPECT_EQ(qmgw::NeighbourTableMacIn(table, "10.77.0.1"), "");   // none, no prefix match
    // A table that cannot be read is not an empty one.
    EXPECT_FALSE(qmgw::NeighbourTableMac("/nonexistent/arp", "10.77.0.11").has_value());
}

}  // namespace
