// QoS 0 PUBLISH packets gathered and written to the session's socket in one
// system call. libmosquitto writes every packet with a call of its own and,
// for every packet it queues, one more: a byte to an internal socket pair
// that wakes its own loop (which the session does not run). For the
// readings, two system calls and two allocations a message; here one write
// for all that gathered in a wake-up, into a buffer that is reused.
//
// Only for plain TCP and QoS 0 without properties: the session sends
// everything else (QoS 1, correlation data, TLS) through libmosquitto, and
// never lets the two write at the same time (see MqttSession::WriteOut).
//
// The broker's limits from its CONNACK (MQTT 5: maximum packet size, retain
// available) are kept here as libmosquitto keeps them for its own packets: a
// packet the broker would close the connection for is refused, not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/state_store.h"

namespace qmgw {

// MQTT's largest packet: a fixed header of 5 bytes and 268435455 more.
constexpr std::uint32_t kMqttLargestPacket = 268435460;

class PublishBatch {
  public:
    // `version5`: the connection speaks MQTT 5 (a PUBLISH then carries a
    // property length, here always 0).
    explicit PublishBatch(bool version5) : version5_(version5) {}

    // What the broker said in its CONNACK; a new connection starts with
    // MQTT's largest packet and retained messages available.
    void SetBrokerLimits(std::uint32_t maxPacketSize, bool retainAvailable) {
        maxPacketSize_ = maxPacketSize;
        retainAvailable_ = retainAvailable;
    }

    enum class Added { Yes, TooLarge, RetainNotAvailable };
    // TooLarge for what a packet cannot carry (a topic longer than 65535
    // bytes, a packet beyond MQTT's largest or beyond the broker's maximum
    // packet size). `delivery` is counted `sent` once the packet is written
    // whole.
    Added Add(const std::string& topic, const std::string& payload, bool retain,
              std::shared_ptr<DeliveryCount> delivery = nullptr);
    // The size of the PUBLISH packet Add would write.
    std::size_t PacketSize(const std::string& topic, const std::string& payload) const;

    enum class Written { All, Some, Failed };
    // Writes what waits, as far as the (non-blocking) socket takes it; the
    // rest stays for the next call.
    Written WriteTo(int socket);

    bool Empty() const { return written_ == buffer_.size(); }
    // Part of what waits went out already: the rest must follow before any
    // other packet is written to the socket.
    bool Started() const { return written_ > 0 && !Empty(); }
    std::size_t Waiting() const { return buffer_.size() - written_; }

    // A reading whose packet was not written whole when its connection went.
    struct Unwritten {
        std::string topic;
        std::string payload;
        std::shared_ptr<DeliveryCount> delivery;
    };
    // A new connection starts with nothing, never half a packet of the last:
    // returns the readings (packets with a `delivery`) that did not go out.
    std::vector<Unwritten> Clear();

  private:
    struct Packet {
        std::size_t start = 0, end = 0;  // in buffer_
        std::shared_ptr<DeliveryCount> delivery;
    };
    void CountWritten();

    bool version5_;
    std::uint32_t maxPacketSize_ = kMqttLargestPacket;
    bool retainAvailable_ = true;
    std::vector<char> buffer_;
    std::size_t written_ = 0;
    // Packets with a delivery count, in order; those before `counted_` are
    // written and counted. Reused like the buffer.
    std::vector<Packet> packets_;
    std::size_t counted_ = 0;
};

}  // namespace qmgw
