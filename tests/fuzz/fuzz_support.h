// Helpers shared by the fuzz targets: a reader that takes fuzz bytes apart,
// and a guard that keeps targets which reach the network or the name lookup
// out of the machine's own network namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../support/network_guard.h"

namespace qmfuzz {

// Consumes the fuzz input from the front; past the end every read gives 0 or
// an empty piece, so a target never has to check sizes itself.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Bytes(std::size_t n) {
        const std::size_t take = n < size_ - pos_ ? n : size_ - pos_;
        std::string piece(reinterpret_cast<const char*>(data_ + pos_), take);
        pos_ += take;
        return piece;
    }
    std::string Rest() { return Bytes(size_ - pos_); }
    // Up to n bytes, cut at the first NUL: the text a C caller could pass.
    std::string Text(std::size_t n) {
        std::string text = Bytes(n);
        return text.substr(0, text.find('\0'));
    }
    bool empty() const { return pos_ >= size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A heap copy exactly as long as the text and its NUL, so that reading past
// the NUL is caught by the address sanitizer.
inline std::unique_ptr<char[]> ExactCString(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    return exact;
}

// Stops the process unless its network namespace has only local routes, so
// that no fuzzed host name lookup or connection can leave the machine.
inline void RequirePrivateNetwork(const char* target) {
    if (!qmevidence::OnlyLocalRoutes()) {
        std::fprintf(stderr,
                     "%s: refusing to run in a network namespace with a default or gateway "
                     "route; start it through tests/tools/private_net.sh (scripts/fuzz.sh does)\n",
                     target);
        std::abort();
    }
}

// A failed property: print it and abort, so that libFuzzer keeps the input.
#define QMFUZZ_CHECK(condition, ...)                                                     \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "property failed at %s:%d: %s\n  ", __FILE__, __LINE__, \
                         #condition);                                                    \
            std::fprintf(stderr, __VA_ARGS__);                                           \
            std::fprintf(stderr, "\n");                                                  \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

}  // namespace qmfuzz
