// One client connection's bytes, without the socket: the frames cut from
// what arrived, and the answers handed back in the order of their requests,
// so that an answer that waits for a module (a write) holds back the
// answers of the requests pipelined behind it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "modbus/frame.h"

namespace qmgw::modbus {

class Session {
  public:
    // Requests a connection may have waiting for their answers; beyond this
    // the server reads nothing more from it until answers have gone out.
    static constexpr std::size_t kMostWaiting = 16;

    // Bytes as they arrived.
    void Received(const std::uint8_t* data, std::size_t size) {
        input_.insert(input_.end(), data, data + size);
    }
    // The next complete frame, if any (Broken: close the connection). The
    // frame's bytes stay valid until the next call of Received or TakeFrame.
    FrameCut PeekFrame() const { return CutFrame(input_.data(), input_.size()); }
    const std::uint8_t* InputData() const { return input_.data(); }
    // Removes the frame that PeekFrame found.
    void TakeFrame(std::size_t size);
    // Bytes of a frame begun but not complete.
    bool HasPartialFrame() const { return !input_.empty(); }

    // The answer of the next request in order, known at once.
    void Answer(std::vector<std::uint8_t> frame);
    // A place for the answer of the next request, filled later by Complete.
    std::uint64_t Hold();
    void Complete(std::uint64_t place, std::vector<std::uint8_t> frame);

    // The answers ready to be sent, in order, moved to the output.
    void MoveReadyToOutput();
    std::vector<std::uint8_t>& Output() { return output_; }
    std::size_t Waiting() const { return slots_.size(); }
    bool MayRead() const { return slots_.size() < kMostWaiting && output_.size() < 65536; }

  private:
    struct Slot {
        std::uint64_t place;
        bool ready;
        std::vector<std::uint8_t> frame;
    };
    std::vector<std::uint8_t> input_;
    std::deque<Slot> slots_;
    std::uint64_t nextPlace_ = 0;
    std::vector<std::uint8_t> output_;
};

}  // namespace qmgw::modbus
