// The payloads' time text: exact at the boundaries where a hand-written
// calendar goes wrong (day, month, year, leap day, century rules, times
// before the epoch), and in agreement with the C library over a sweep.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/time_text.h"

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

Clock::time_point AtMs(long long ms) { return Clock::time_point(milliseconds(ms)); }

std::string Written(Clock::time_point when) {
    char text[qmgw::kIsoTimeLength + 1];
    text[qmgw::kIsoTimeLength] = '#';
    EXPECT_EQ(qmgw::WriteIsoTime(when, text), qmgw::kIsoTimeLength);
    EXPECT_EQ(text[qmgw::kIsoTimeLength], '#') << "wrote past its 24 characters";
    return std::string(text, qmgw::kIsoTimeLength);
}

// The same text from gmtime, for the sweep.
std::string FromGmtime(long long ms) {
    long long seconds = ms / 1000, millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

TEST(TimeText, Boundaries) {
    const struct {
        long long ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {999, "1970-01-01T00:00:00.999Z"},
        {1000, "1970-01-01T00:00:01.000Z"},
        {86399999, "1970-01-01T23:59:59.999Z"},
        {86400000, "1970-01-02T00:00:00.000Z"},
        // Before the epoch the milliseconds still count forward from their second.
        {-1, "1969-12-31T23:59:59.999Z"},
        {-999, "1969-12-31T23:59:59.001Z"},
        {-1000, "1969-12-31T23:59:59.000Z"},
        {-1001, "1969-12-31T23:59:58.999Z"},
        {-86400000, "1969-12-31T00:00:00.000Z"},
        // Year ends, leap days (2024 is a leap year, 2100 is not, 2000 is).
        {1704067199999, "2023-12-31T23:59:59.999Z"},
        {1704067200000, "2024-01-01T00:00:00.000Z"},
        {1709164800000, "2024-02-29T00:00:00.000Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"},
        {1709251200000, "2024-03-01T00:00:00.000Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {4107542400000, "2100-03-01T00:00:00.000Z"},
        {4107542399999, "2100-02-28T23:59:59.999Z"},
        {1797422400100, "2026-12-16T12:00:00.100Z"},
        // Near the ends of what the clock holds (nanoseconds: 1677 to 2262).
        {-9214560000000, "1678-01-01T00:00:00.000Z"},
        {9183110399999, "2260-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(AtMs(c.ms)), c.text) << c.ms;
}

TEST(TimeText, SubMillisecondTimesRoundTowardThePast) {
    using std::chrono::microseconds;
    EXPECT_EQ(Written(Clock::time_point(microseconds(1500))), "1970-01-01T00:00:00.001Z");
    EXPECT_EQ(Written(Clock::time_point(microseconds(-1500))), "1969-12-31T23:59:59.998Z");
    EXPECT_EQ(Written(Clock::time_point(microseconds(-1))), "1969-12-31T23:59:59.999Z");
}

// The per-second cache: going back and forth between seconds (and threads'
// orders of calls) never shows a stale second.
TEST(TimeText, AgreesWithGmtimeOverASweep) {
    // Steps that are prime to the second and to the day, up to 189 years
    // either side of 1900, 2000 and now; back and forth so that the cache
    // changes both ways.
    const long long starts[] = {-2208988800000LL, 1797422400000LL, 946684800000LL - 5000};
    const long long steps[] = {86400000LL * 23 + 3600007LL, 999, 1001, 61001};
    for (long long start : starts)
        for (long long step : steps)
            for (int i = 0; i < 3000; ++i) {
                const long long ms = start + step * i * (i % 2 ? 1 : -1);
                ASSERT_EQ(Written(AtMs(ms)), FromGmtime(ms)) << ms;
            }
    EXPECT_EQ(qmgw::IsoTime(AtMs(1797422400100)), "2026-12-16T12:00:00.100Z");
}

}  // namespace
