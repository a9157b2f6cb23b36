/*
 * Answers leave in request order through a queue of numbered slots: Answer adds a filled one, Hold
 * an empty one that Complete fills by its place, and MoveReadyToOutput takes filled slots from the
 * front.
 */
#include "modbus/session.h"

namespace qmgw::modbus {

void Session::TakeFrame(std::size_t size) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(size));
}

void Session::Answer(std::vector<std::uint8_t> frame) {
    slots_.push_back(Slot{nextPlace_++, true, std::move(frame)});
}

std::uint64_t Session::Hold() {
    slots_.push_back(Slot{nextPlace_, false, {}});
    return nextPlace_++;
}

void Session::Complete(std::uint64_t place, std::vector<std::uint8_t> frame) {
    for (Slot& slot : slots_)
        if (slot.place == place) {
            slot.ready = true;
            slot.frame = std::move(frame);
            return;
        }
}

void Session::MoveReadyToOutput() {
    // If slot 4 still waits and slot 5 is ready, nothing moves until Complete fills 4.
    while (!slots_.empty() && slots_.front().ready) {
        const std::vector<std::uint8_t>& frame = slots_.front().frame;
        output_.insert(output_.end(), frame.begin(), frame.end());
        slots_.pop_front();
    }
}

}  // namespace qmgw::modbus
