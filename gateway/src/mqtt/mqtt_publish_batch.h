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
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qmgw {

class PublishBatch {
  public:
    // `version5`: the connection speaks MQTT 5 (a PUBLISH then carries a
    // property length, here always 0).
    explicit PublishBatch(bool version5) : version5_(version5) {}

    // False for what a packet cannot carry (a topic longer than 65535 bytes,
    // a packet beyond MQTT's largest).
    bool Add(const std::string& topic, const std::string& payload, bool retain);

    enum class Written { All, Some, Failed };
    // Writes what waits, as far as the (non-blocking) socket takes it; the
    // rest stays for the next call.
    Written WriteTo(int socket);

    bool Empty() const { return written_ == buffer_.size(); }
    // Part of what waits went out already: the rest must follow before any
    // other packet is written to the socket.
    bool Started() const { return written_ > 0 && !Empty(); }
    std::size_t Waiting() const { return buffer_.size() - written_; }
    // A new connection starts with nothing: never half a packet of the last.
    void Clear();

  private:
    bool version5_;
    std::vector<char> buffer_;
    std::size_t written_ = 0;
};

}  // namespace qmgw
