// The readings' JSON, written straight into a buffer that its owner (a
// module's worker) keeps from one reading to the next: no allocation but the
// finished text. Numbers by std::to_chars, the time by WriteIsoTime. Only what
// a reading needs: one object of keys with whole numbers, fixed-point
// numbers, arrays of them, and the time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace qmgw {

class PayloadWriter {
  public:
    // Starts a new object with its "time" key.
    void Begin(std::chrono::system_clock::time_point time);
    // Starts over with nothing written (for a bare value).
    void Clear();
    // "key": the key must need no escaping (the payloads' keys are fixed).
    void Key(const char* key);
    void Whole(long value);
    // `decimals` places after the point (0: a whole number), rounded half away
    // from zero; a value of 1e15 or more units of the last decimal in its
    // shortest exact form with an exponent instead; not finite: null.
    void Fixed(double value, int decimals);
    void BeginArray();
    void EndArray();
    void End();

    // The text written since Begin, as long as nothing overflowed.
    std::string Text() const { return std::string(buffer_.data(), used_); }
    bool Overflowed() const { return overflowed_; }

  private:
    void Separate();
    void Put(char c);
    void Put(const char* text, std::size_t length);

    std::array<char, 2048> buffer_{};
    std::size_t used_ = 0;
    bool overflowed_ = false;
    bool first_ = true;  // nothing yet in the innermost object or array
};

}  // namespace qmgw
