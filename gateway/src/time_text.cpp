#include "time_text.h"

#include <cstdio>
#include <ctime>

namespace qmgw {

std::size_t WriteIsoTime(std::chrono::system_clock::time_point when, char* out) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    long millis = static_cast<long>(sinceEpoch % 1000);
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    for (std::size_t i = 0; i < kIsoTimeLength; ++i) out[i] = text[i];
    return kIsoTimeLength;
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
    char text[kIsoTimeLength];
    return std::string(text, WriteIsoTime(when, text));
}

}  // namespace qmgw
