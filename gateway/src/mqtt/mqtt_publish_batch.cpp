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

std::size_t LengthBytes(std::size_t remaining) {
    return remaining < 128 ? 1 : remaining < 16384 ? 2 : remaining < 2097152 ? 3 : 4;
}

}  // namespace

std::size_t PublishBatch::PacketSize(const std::string& topic, const std::string& payload) const {
    const std::size_t remaining = 2 + topic.size() + (version5_ ? 1 : 0) + payload.size();
    return 1 + LengthBytes(remaining) + remaining;
}

PublishBatch::Added PublishBatch::Add(const std::string& topic, const std::string& payload,
                                      bool retain, std::shared_ptr<DeliveryCount> delivery) {
    if (topic.size() > kMaxTopicLength) return Added::TooLarge;
    const std::size_t remaining = 2 + topic.size() + (version5_ ? 1 : 0) + payload.size();
    if (remaining > kMaxRemainingLength) return Added::TooLarge;
    if (PacketSize(topic, payload) > maxPacketSize_) return Added::TooLarge;
    if (retain && !retainAvailable_) return Added::RetainNotAvailable;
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
    if (delivery) packets_.push_back(Packet{at, buffer_.size(), std::move(delivery)});
    return Added::Yes;
}

void PublishBatch::CountWritten() {
    // A reading is sent once its packet is in the socket whole.
    while (counted_ < packets_.size() && packets_[counted_].end <= written_) {
        ++packets_[counted_].delivery->sent;
        packets_[counted_].delivery.reset();
        ++counted_;
    }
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
        CountWritten();
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::Some;
        return Written::Failed;
    }
    CountWritten();
    Clear();
    return Written::All;
}

std::vector<PublishBatch::Unwritten> PublishBatch::Clear() {
    std::vector<Unwritten> unwritten;
    CountWritten();
    for (std::size_t i = counted_; i < packets_.size(); ++i) {
        // Taken back out of the packet: fixed header, remaining length,
        // topic length and topic, (MQTT 5) property length, payload.
        const Packet& packet = packets_[i];
        const char* p = buffer_.data() + packet.start + 1;
        while (static_cast<std::uint8_t>(*p) & 0x80) ++p;
        ++p;
        const std::size_t topicLength =
            (static_cast<std::size_t>(static_cast<std::uint8_t>(p[0])) << 8) |
            static_cast<std::uint8_t>(p[1]);
        p += 2;
        std::string topic(p, topicLength);
        p += topicLength + (version5_ ? 1 : 0);
        std::string payload(p, static_cast<const char*>(buffer_.data() + packet.end));
        unwritten.push_back(Unwritten{std::move(topic), std::move(payload), packet.delivery});
    }
    buffer_.clear();  // keeps its capacity: no allocation in a steady stream
    packets_.clear();
    written_ = 0;
    counted_ = 0;
    return unwritten;
}

}  // namespace qmgw
