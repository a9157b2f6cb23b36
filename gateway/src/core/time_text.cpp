#include "core/time_text.h"

#include <cstdint>
#include <ctime>

namespace qmgw {
namespace {

using std::int64_t;

// 0000-01-01T00:00:00 and 9999-12-31T23:59:59, in seconds since the epoch:
// the years that four digits can show.
constexpr int64_t kFirstSecond = -62167219200;
constexpr int64_t kLastSecond = 253402300799;

void TwoDigits(unsigned value, char* out) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DDTHH:MM:SS" of a second since the epoch (years 0000-9999).
void WriteSecond(int64_t second, char* out) {
    const auto seconds = static_cast<std::time_t>(second);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto year = static_cast<unsigned>(utc.tm_year + 1900);
    const auto month = static_cast<unsigned>(utc.tm_mon + 1);
    const auto day = static_cast<unsigned>(utc.tm_mday);
    TwoDigits(year / 100, out);
    TwoDigits(year % 100, out + 2);
    out[4] = '-';
    TwoDigits(month, out + 5);
    out[7] = '-';
    TwoDigits(day, out + 8);
    out[10] = 'T';
    TwoDigits(static_cast<unsigned>(utc.tm_hour), out + 11);
    out[13] = ':';
    TwoDigits(static_cast<unsigned>(utc.tm_min), out + 14);
    out[16] = ':';
    TwoDigits(static_cast<unsigned>(utc.tm_sec), out + 17);
}

// Readings of one worker fall in the same second ten times and more: the
// text up to the second is kept per thread and only the milliseconds change,
// so gmtime runs once a second at most.
struct SecondText {
    int64_t second = kFirstSecond - 1;  // none yet
    char text[19];
};

}  // namespace

std::size_t WriteIsoTime(std::chrono::system_clock::time_point when, char* out) {
    using namespace std::chrono;
    // Milliseconds toward minus infinity: 1969-12-31T23:59:59.999 is the
    // millisecond before the epoch, not after it.
    const int64_t sinceEpoch = floor<milliseconds>(when.time_since_epoch()).count();
    int64_t second = sinceEpoch / 1000;
    int64_t millis = sinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        second -= 1;
    }
    if (second < kFirstSecond) {
        second = kFirstSecond;
        millis = 0;
    } else if (second > kLastSecond) {
        second = kLastSecond;
        millis = 999;
    }
    thread_local SecondText cache;
    if (cache.second != second) {
        WriteSecond(second, cache.text);
        cache.second = second;
    }
    for (std::size_t i = 0; i < sizeof cache.text; ++i) out[i] = cache.text[i];
    out[19] = '.';
    const auto ms = static_cast<unsigned>(millis);
    out[20] = static_cast<char>('0' + ms / 100);
    TwoDigits(ms % 100, out + 21);
    out[23] = 'Z';
    return kIsoTimeLength;
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
    char text[kIsoTimeLength];
    return std::string(text, WriteIsoTime(when, text));
}

}  // namespace qmgw
