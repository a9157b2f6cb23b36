/*
 * Formats what passes on each channel into single timestamped lines and writes them to the given
 * stream. An exchange line is assembled from the request, the bytes to be delivered, how the
 * connection ends, the fault and a note, leaving out the parts that are empty. Quiet mode drops
 * exchanges and notes but not events.
 */
#include "exchange_log.h"

#include <sys/time.h>
#include <ctime>

#include "text_codec.h"

namespace devsim {
namespace {

std::string TimeOfDay() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    // Microseconds are cut, not rounded, so 204999 shows as .204 and the field stays at three
    // digits.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(now.tv_usec / 1000));
    return text;
}

}  // namespace

std::string ShowBytes(Channel channel, std::string_view bytes) {
    if (ChannelIsBinary(channel)) return HexEncodeSpaced(bytes);
    return "\"" + EscapeBytes(bytes) + "\"";
}

void ExchangeLog::Exchange(Channel channel, const std::string& peer, const SessionOutput& output,
                           const Delivery& delivery, const std::optional<Fault>& fault) {
    if (quiet_) return;
    std::string line = std::string(ChannelName(channel)) + " " + peer;
    if (!output.request.empty()) line += " > " + ShowBytes(channel, output.request);
    std::string sent;
    // Joined from the shaped pieces, not taken from output.reply, so a fault's effect shows and a
    // reply sent byte by byte reads as one.
    for (const Piece& piece : delivery.pieces) sent += piece.bytes;
    if (!sent.empty()) line += " < " + ShowBytes(channel, sent);
    if (delivery.end == EndAction::kClose) line += " (close)";
    if (delivery.end == EndAction::kReset) line += " (reset)";
    if (fault) line += " [fault " + fault->Describe() + "]";
    if (!output.note.empty()) line += " -- " + output.note;
    Write(line);
}

void ExchangeLog::Note(Channel channel, const std::string& peer, const std::string& text) {
    if (quiet_) return;
    Write(std::string(ChannelName(channel)) + " " + peer + " -- " + text);
}

void ExchangeLog::Event(const std::string& text) { Write("devsim: " + text); }

void ExchangeLog::Write(const std::string& line) {
    std::fprintf(out_, "%s %s\n", TimeOfDay().c_str(), line.c_str());
    // Flushed per line, so a crash of the process loses no finished line.
    std::fflush(out_);
}

}  // namespace devsim
