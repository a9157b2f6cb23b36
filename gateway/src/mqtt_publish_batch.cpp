/*
 * Encodes MQTT PUBLISH packets back to back into one buffer, so that many messages can leave in a
 * single send. Add appends whole packets, and WriteTo sends from the offset written_ and leaves
 * the remainder for its next call.
 */
#include "mqtt_publish_batch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qmgw {
namespace {

// The QoS bits stay 0, so the packets carry no packet identifier.
constexpr std::uint8_t kPublish = 0x30;
constexpr std::uint8_t kRetain = 0x01;
constexpr std::size_t kMaxRemainingLength = 268435455;  // four bytes of variable length
constexpr std::size_t kMaxTopicLength = 65535;

}  // namespace

// Both limits are tested before the buffer is touched, so a refused message leaves the batch as it
// was.
bool PublishBatch::Add(const std::string& topic, const std::string& payload, bool retain) {
    if (topic.size() > kMaxTopicLength) return false;
    const std::size_t remaining = 2 + topic.size() + (version5_ ? 1 : 0) + payload.size();
    if (remaining > kMaxRemainingLength) return false;
    if (Empty()) Clear();  // all written: start at the front again
    buffer_.push_back(static_cast<char>(kPublish | (retain ? kRetain : 0)));
    // Base 128, lowest digit first, the top bit meaning that more follows: 321 gives 0xC1 (65 with
    // the top bit), then 0x02.
    std::size_t length = remaining;
    do {
        auto byte = static_cast<std::uint8_t>(length % 128);
        length /= 128;
        if (length > 0) byte |= 0x80;
        buffer_.push_back(static_cast<char>(byte));
    } while (length > 0);
    buffer_.push_back(static_cast<char>(topic.size() >> 8));
    buffer_.push_back(static_cast<char>(topic.size() & 0xff));
    buffer_.insert(buffer_.end(), topic.begin(), topic.end());
    if (version5_) buffer_.push_back(0);  // no properties
    buffer_.insert(buffer_.end(), payload.begin(), payload.end());
    return true;
}

PublishBatch::Written PublishBatch::WriteTo(int socket) {
    while (!Empty()) {
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // could end the process.
        const ssize_t n =
            send(socket, buffer_.data() + written_, buffer_.size() - written_, MSG_NOSIGNAL);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::Some;
        return Written::Failed;
    }
    Clear();
    return Written::All;
}

void PublishBatch::Clear() {
    buffer_.clear();  // keeps its capacity: no allocation in a steady stream
    written_ = 0;
}

}  // namespace qmgw
