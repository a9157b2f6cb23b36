#include "time_text.h"

#include <cstdint>

namespace qmgw {
namespace {

using std::int64_t;

constexpr int64_t kSecondsPerDay = 86400;
// 0000-01-01T00:00:00 and 9999-12-31T23:59:59, in seconds since the epoch:
// the years that four digits can show.
constexpr int64_t kFirstSecond = -62167219200;
constexpr int64_t kLastSecond = 253402300799;

void TwoDigits(unsigned value, char* out) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DDTHH:MM:SS" of a second since the epoch, from the day count by
// the proleptic Gregorian calendar in 400-year eras (no time zone database,
// no locks: gmtime takes one).
void WriteSecond(int64_t second, char* out) {
    int64_t days = second / kSecondsPerDay;
    int64_t ofDay = second % kSecondsPerDay;
    if (ofDay < 0) {
        ofDay += kSecondsPerDay;
        days -= 1;
    }
    // Days counted from 0000-03-01, so that a leap day ends its year.
    const int64_t shifted = days + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(shifted - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const unsigned month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const auto year = static_cast<unsigned>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));

    TwoDigits(year / 100, out);
    TwoDigits(year % 100, out + 2);
    out[4] = '-';
    TwoDigits(month, out + 5);
    out[7] = '-';
    TwoDigits(day, out + 8);
    out[10] = 'T';
    const auto seconds = static_cast<unsigned>(ofDay);
    TwoDigits(seconds / 3600, out + 11);
    out[13] = ':';
    TwoDigits(seconds / 60 % 60, out + 14);
    out[16] = ':';
    TwoDigits(seconds % 60, out + 17);
}

// Readings of one worker fall in the same second ten times and more: the
// text up to the second is kept per thread and only the milliseconds change.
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
