#include "mqtt/mqtt_publish_batch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qmgw {
namespace {

constexpr std::uint8_t kPublish = 0x30;
constexpr std::uint8_t kRetain = 0x01;
constexpr std::size_t kMaxRemainingLength = 268435455;  // four bytes of variable length
constexpr std::size_t kMaxTopicLength = 65535;

}  // namespace

bool PublishBatch::Add(const std::string& topic, const std::string& payload, bool retain) {
    if (topic.size() > kMaxTopicLength) return false;
    const std::size_t remaining = 2 + topic.size() + (version5_ ? 1 : 0) + payload.size();
    if (remaining > kMaxRemainingLength) return false;
    if (Empty()) Clear();  // all written: start at the front again
    // Fixed header, remaining length (1 to 4 bytes), topic length: at most 7.
    char header[7];
    std::size_t size = 0;
    header[size++] = static_cast<char>(kPublish | (retain ? kRetain : 0));
    std::size_t length = remaining;
    do {
        auto byte = static_cast<std::uint8_t>(length % 128);
        length /= 128;
        if (length > 0) byte |= 0x80;
        header[size++] = static_cast<char>(byte);
    } while (length > 0);
    header[size++] = static_cast<char>(topic.size() >> 8);
    header[size++] = static_cast<char>(topic.size() & 0xff);
    // One resize and plain copies: the buffer keeps its capacity, so in a
    // steady stream this neither allocates nor grows byte by byte.
    const std::size_t at = buffer_.size();
    const std::size_t properties = version5_ ? 1 : 0;
    buffer_.resize(at + size + topic.size() + properties + payload.size());
    char* out = buffer_.data() + at;
    std::memcpy(out, header, size);
    out += size;
    std::memcpy(out, topic.data(), topic.size());
    out += topic.size();
    if (version5_) *out++ = 0;  // no properties
    if (!payload.empty()) std::memcpy(out, payload.data(), payload.size());
    return true;
}

PublishBatch::Written PublishBatch::WriteTo(int socket) {
    while (!Empty()) {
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
