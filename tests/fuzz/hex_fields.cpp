// The hex readers on any two or four bytes (buffers exactly that long, so an
// over-read is caught), and the writer's round trip. For upper-case hex digits
// the readers must give the ordinary value; for anything else they must still
// give a value in range without faulting, a word being its two bytes.
#include <memory>

#include "fuzz_support.h"
#include "text/hex_codings.h"

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

unsigned OrdinaryValue(const std::string& digits) {
    return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmfuzz::Input input(data, size);
    const std::string field = input.Bytes(4) + std::string(4, '0');  // padded to four

    std::unique_ptr<char[]> two(new char[2]);
    std::memcpy(two.get(), field.data(), 2);
    std::unique_ptr<char[]> four(new char[4]);
    std::memcpy(four.get(), field.data(), 4);

    const std::uint8_t byte = qm::HexTextToByte(two.get());
    const int word = qm::HexTextToWord(four.get());
    QMFUZZ_CHECK(word >= 0 && word <= 0xFFFF, "word %d", word);
    QMFUZZ_CHECK(word == qm::HexTextToByte(four.get()) * 256 + qm::HexTextToByte(four.get() + 2),
                 "word %d is not its two bytes", word);
    if (IsUpperHex(field[0]) && IsUpperHex(field[1])) {
        QMFUZZ_CHECK(byte == OrdinaryValue(field.substr(0, 2)), "byte %u for %.2s", byte,
                     field.c_str());
    }
    if (IsUpperHex(field[0]) && IsUpperHex(field[1]) && IsUpperHex(field[2]) &&
        IsUpperHex(field[3])) {
        QMFUZZ_CHECK(static_cast<unsigned>(word) == OrdinaryValue(field.substr(0, 4)),
                     "word %d for %.4s", word, field.c_str());
    }

    // Writing any byte gives two upper-case digits that read back as the byte.
    std::unique_ptr<char[]> written(new char[2]);
    qm::HexByteToText(written.get(), byte);
    QMFUZZ_CHECK(IsUpperHex(written[0]) && IsUpperHex(written[1]), "wrote %02X %02X",
                 static_cast<unsigned char>(written[0]), static_cast<unsigned char>(written[1]));
    QMFUZZ_CHECK(qm::HexTextToByte(written.get()) == byte, "round trip of %u", byte);
    return 0;
}
