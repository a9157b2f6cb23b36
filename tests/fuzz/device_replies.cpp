// Fuzzed device replies through the exports: a peer thread in this process
// listens on the command and pin ports of a loopback address, answers each
// connection with the next fuzzed reply, ends its sending side and reads until
// the library closes. Every export's result, its output cells and the session
// afterwards are checked against the reply rules, modelled here on their own:
// a reply ends after its expected length or after a chunk holding a CR, runs
// past it as an overrun, and ends early as -304 when the peer stops sending;
// "N" first is a rejection; read values are taken only from complete replies;
// a read-back that is written to the device again must be strictly valid.
//
// Input: byte 0 picks the export, byte 1 an argument, byte 2 the length of the
// first reply; then the first reply, then the second (analog input reads make
// two exchanges: settings, then conversion; writing fewer than four outputs
// reads the others back first). Where the request depends on a reply, the
// bytes the library sent are checked too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Qm_Nio.h"
#include "device/command_exchange.h"
#include "fuzz_support.h"
#include "link/link.h"
#include "module/pin_io.h"
#include "text/hex_codings.h"

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr int kShortTimeoutMs = 1000;

// Serves fuzzed replies, one per accepted connection, on two ports.
class ReplyPeer {
  public:
    ReplyPeer() {
        listeners_[0] = Listen(qm::COMMAND_PORT);
        listeners_[1] = Listen(qm::PIN_PORT);
        // Serves until the process ends; the fuzzer never stops it.
        std::thread([this] { Serve(); }).detach();
    }

    // Queues the replies of the next call's connections, in order.
    void Expect(std::deque<std::string> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_ = std::move(replies);
        requests_.clear();
        accepted_ = 0;
        ++call_;
    }

    // Connections accepted since Expect. A call that has returned has had
    // every connection it made accepted: it read a reply on each.
    int Accepted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }

    // What the library sent on each connection since Expect, once `count`
    // connections have ended (waits at most 5 s).
    std::vector<std::string> Requests(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= count; });
        return requests_;
    }

  private:
    static int Listen(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, kHost, &sa.sin_addr);
        QMFUZZ_CHECK(
            bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && listen(fd, 8) == 0,
            "cannot listen on %s:%d", kHost, port);
        return fd;
    }

    void Serve() {
        pollfd both[2] = {{listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}};
        for (;;) {
            if (poll(both, 2, -1) <= 0) continue;
            for (const pollfd& p : both) {
                if (p.revents & POLLIN) Answer(accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC));
            }
        }
    }

    void Answer(int fd) {
        if (fd < 0) return;
        std::string reply;
        unsigned call = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call = call_;
            ++accepted_;
            if (!replies_.empty()) {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
        }
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        // Read until the library closes, so that it never sees a reset.
        std::string request;
        char bytes[64];
        pollfd p{fd, POLLIN, 0};
        ssize_t n = 0;
        while (poll(&p, 1, 5000) > 0 && (n = recv(fd, bytes, sizeof(bytes), 0)) > 0) {
            request.append(bytes, static_cast<std::size_t>(n));
        }
        close(fd);
        // A connection of an earlier call may end after the next call began.
        std::lock_guard<std::mutex> lock(mutex_);
        if (call != call_) return;
        requests_.push_back(std::move(request));
        ended_.notify_all();
    }

    int listeners_[2];
    std::mutex mutex_;
    std::condition_variable ended_;
    std::deque<std::string> replies_;
    std::vector<std::string> requests_;
    unsigned call_ = 0;  // counts Expect calls
    int accepted_ = 0;
};

// The reply as the library must have taken it: its result and its bytes.
struct Taken {
    int result;
    std::string bytes;
};

Taken TakeReply(const std::string& sent, int expected, bool nRejects = true) {
    std::size_t total = 0;
    for (;;) {
        if (total == sent.size()) return {RC_RECEIVE_UNEXPECTED, {}};
        const std::size_t chunk = std::min<std::size_t>(4, sent.size() - total);
        const bool cr = sent.find('\r', total) < total + chunk;
        total += chunk;
        if (total == static_cast<std::size_t>(expected)) break;
        if (total > static_cast<std::size_t>(expected)) return {RC_RECEIVE_UNEXPECTED, {}};
        if (cr) break;
    }
    if (nRejects && sent[0] == 'N') return {RC_DEVICE_REJECTED, {}};
    return {RC_OK, sent.substr(0, total)};
}

bool UpperHex(const std::string& s, std::size_t at, std::size_t n) {
    if (s.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

unsigned HexAt(const std::string& s, std::size_t at, std::size_t n) {
    return static_cast<unsigned>(std::stoul(s.substr(at, n), nullptr, 16));
}

// Command channel reads that return a state: "i\r" and "o\r".
void DigitalRead(bool input, const std::string& reply, ReplyPeer& peer) {
    peer.Expect({reply});
    const int result = input ? Qm_IO_Get_Di(kHost) : Qm_IO_Get_Do(kHost);
    const Taken taken = TakeReply(reply, 7);
    if (taken.result != RC_OK) {
        QMFUZZ_CHECK(result == taken.result, "digital read: %d not %d", result, taken.result);
        return;
    }
    QMFUZZ_CHECK(result >= 0 && result <= 255, "digital state %d", result);
    if (UpperHex(taken.bytes, 4, 2)) {
        QMFUZZ_CHECK(static_cast<unsigned>(result) == HexAt(taken.bytes, 4, 2), "state %d", result);
    }
}

void OutputRead(int channel, const std::string& reply, ReplyPeer& peer) {
    peer.Expect({reply});
    short value = 0x5A5A;
    const int result = Qm_7204_DA_Get(kHost, channel, &value);
    const Taken taken = TakeReply(reply, 21);
    QMFUZZ_CHECK(result == taken.result, "output read: %d not %d", result, taken.result);
    if (result != RC_OK) {
        QMFUZZ_CHECK(value == 0, "a failed output read leaves %d, not 0", value);
        return;
    }
    const std::size_t at = 4 + 4 * static_cast<std::size_t>(channel - 1);
    if (UpperHex(taken.bytes, at, 4)) {
        QMFUZZ_CHECK(static_cast<unsigned short>(value) == HexAt(taken.bytes, at, 4), "code %d",
                     value);
    }
}

void FirmwareRead(int size, const std::string& reply, ReplyPeer& peer) {
    peer.Expect({reply});
    char text[32];
    std::memset(text, 0x7E, sizeof(text));
    const int result = Qm_Get_Firm_Version(kHost, text, size);
    const Taken taken = TakeReply(reply, 25);
    QMFUZZ_CHECK(result == taken.result, "firmware: %d not %d", result, taken.result);
    // Bytes 4..23 of the cleared reply area, then a NUL; copied up to size
    // bytes, stopping after a NUL.
    std::string version = taken.bytes.size() > 4 ? taken.bytes.substr(4, 20) : std::string();
    version.resize(20, '\0');
    version.push_back('\0');
    int copied = 0;
    if (result == RC_OK) {
        for (; copied < size; ++copied) {
            QMFUZZ_CHECK(text[copied] == version[static_cast<std::size_t>(copied)],
                         "firmware text byte %d", copied);
            if (version[static_cast<std::size_t>(copied)] == '\0') {
                ++copied;
                break;
            }
        }
    }
    for (int i = copied; i < static_cast<int>(sizeof(text)); ++i) {
        QMFUZZ_CHECK(text[i] == 0x7E, "firmware wrote byte %d beyond its text (size %d)", i, size);
    }
}

void PinRead(int which, const std::string& reply, ReplyPeer& peer) {
    peer.Expect({reply});
    const int result = Qm_7x30_Get_Di(kHost, which);
    // The pin reply takes the same reader, 5 bytes, without the 'N' rule.
    const Taken taken = TakeReply(reply, 5, false);
    if (taken.result != RC_OK) {
        QMFUZZ_CHECK(result == taken.result, "pin read: %d not %d", result, taken.result);
        return;
    }
    if (static_cast<std::uint8_t>(taken.bytes[0]) != 0x13) {
        QMFUZZ_CHECK(result == RC_DEVICE_BAD_REPLY, "pin read of a foreign reply: %d", result);
        return;
    }
    const unsigned bits = taken.bytes.size() > 1 ? static_cast<std::uint8_t>(taken.bytes[1]) : 0;
    const int want = which == 1 ? (bits & 1) : which == 2 ? ((bits >> 1) & 1) : (bits & 3);
    QMFUZZ_CHECK(result == want, "pin read: %d not %d", result, want);
}

void AnalogRead(int channel, const std::string& settings, const std::string& conversion,
                ReplyPeer& peer) {
    peer.Expect({settings, conversion});
    short value = 0x5A5A;
    const int result = Qm_7608_AD_Get(kHost, channel, &value);
    const int timeoutAfter = qm::DefaultReplyTimeout();
    Taken first = TakeReply(settings, 12);
    if (first.result != RC_OK) {
        QMFUZZ_CHECK(result == first.result, "settings: %d not %d", result, first.result);
        QMFUZZ_CHECK(value == 0x5A5A, "a failed read touched the cell");
        QMFUZZ_CHECK(timeoutAfter == kShortTimeoutMs, "timeout changed to %d without a conversion",
                     timeoutAfter);
        return;
    }
    // The settings area is cleared before the exchange; the count's field is
    // decoded as it stands (the decoder has a target of its own).
    std::string area = first.bytes;
    area.resize(12, '\0');
    if (qm::HexTextToByte(area.data() + 10) == 0) {
        QMFUZZ_CHECK(result == RC_DEVICE_BAD_REPLY, "sample count 0: %d", result);
        QMFUZZ_CHECK(value == 0x5A5A, "a refused conversion touched the cell");
        QMFUZZ_CHECK(timeoutAfter == kShortTimeoutMs, "timeout changed to %d without a conversion",
                     timeoutAfter);
        return;
    }
    // Whatever the conversion gave, the standing timeout is untouched: a
    // raised wait belongs to the conversion exchange alone.
    QMFUZZ_CHECK(timeoutAfter == kShortTimeoutMs, "reply timeout %d after a conversion",
                 timeoutAfter);
    const Taken second = TakeReply(conversion, 53);
    QMFUZZ_CHECK(result == second.result, "conversion: %d not %d", result, second.result);
    if (result != RC_OK) QMFUZZ_CHECK(value == 0x5A5A, "a failed read touched the cell");
}

// Four fields of four upper-case hex digits, 0000-0FFF, and the closing CR
// at byte 20: the only read-back that may be written to the device again.
bool StrictReadBack(const std::string& area) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (!UpperHex(area, 4 + 4 * i, 4) || HexAt(area, 4 + 4 * i, 4) > 0x0FFF) return false;
    }
    return area.size() > 20 && area[20] == '\r';
}

// Writes channels 1..count; with fewer than four, the other channels' codes
// are read back first (first reply) and written unchanged. A read-back that
// is not strictly valid gives RC_DEVICE_BAD_REPLY and no write at all.
// The write's reply is the next one: the second, or the first when nothing
// is read back.
void OutputWrite(int count, const std::string& first, const std::string& second, ReplyPeer& peer) {
    const short values[4] = {-2048, -1, 2047, 4095};
    const char* const codes[4] = {"0800", "0FFF", "07FF", "0FFF"};
    const bool readsBack = count < 4;
    const std::string& writeReply = readsBack ? second : first;
    peer.Expect(readsBack ? std::deque<std::string>{first, second}
                          : std::deque<std::string>{first});
    const int result = Qm_7204_DA_Set_MultiChannel(kHost, count, values);

    std::string area;  // the read-back area as the library decodes it
    if (readsBack) {
        const Taken readBack = TakeReply(first, 21);
        if (readBack.result != RC_OK) {
            QMFUZZ_CHECK(result == readBack.result, "read-back: %d not %d", result,
                         readBack.result);
            return;
        }
        area = readBack.bytes;
        area.resize(21, '\0');
        if (!StrictReadBack(area)) {
            QMFUZZ_CHECK(result == RC_DEVICE_BAD_REPLY, "loose read-back \"%s\": %d",
                         readBack.bytes.c_str(), result);
            QMFUZZ_CHECK(peer.Accepted() == 1, "a loose read-back led to %d connections",
                         peer.Accepted());
            return;
        }
    }
    const std::string written = peer.Requests(readsBack ? 2 : 1).back();
    std::string want = "d";
    for (int i = 0; i < 4; ++i) {
        if (i < count) {
            want += codes[i];
        } else {
            char code[8];
            std::snprintf(code, sizeof(code), "%04X",
                          HexAt(area, 4 + 4 * static_cast<std::size_t>(i), 4));
            want += code;
        }
    }
    want += "\r";
    QMFUZZ_CHECK(written == want, "write request \"%s\" not \"%s\"", written.c_str(), want.c_str());
    const Taken write = TakeReply(writeReply, 21);
    QMFUZZ_CHECK(result == write.result, "write: %d not %d", result, write.result);
}

void DigitalWrite(int state, const std::string& reply, ReplyPeer& peer) {
    peer.Expect({reply});
    const int result = Qm_IO_Set_Do(kHost, state);
    const Taken taken = TakeReply(reply, 7);
    QMFUZZ_CHECK(result == taken.result, "digital write: %d not %d", result, taken.result);
    const std::string sent = peer.Requests(1).back();
    QMFUZZ_CHECK(sent == (state ? "o01\r" : "o00\r"), "digital write sent \"%s\"", sent.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmfuzz::RequirePrivateNetwork("device_replies");
    QMFUZZ_CHECK(Qm_Open() == RC_OK, "Qm_Open needs exactly one usable interface");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ReplyPeer& peer = *new ReplyPeer;  // lives as long as the process
    qmfuzz::Input input(data, size);
    const int op = input.Byte() % 8;
    const int argument = input.Byte();
    const std::string first = input.Bytes(input.Byte() % 64);
    const std::string second = input.Bytes(64);

    qm::SetDefaultReplyTimeout(kShortTimeoutMs);
    switch (op) {
        case 0: DigitalRead(true, first, peer); break;
        case 1: DigitalRead(false, first, peer); break;
        case 2: OutputRead(1 + argument % 4, first, peer); break;
        case 3: FirmwareRead(1 + argument % 30, first, peer); break;
        case 4: PinRead(argument % 3, first, peer); break;
        case 5: AnalogRead(1 + argument % 8, first, second, peer); break;
        case 6: DigitalWrite(argument & 1, first, peer); break;
        case 7: OutputWrite(1 + argument % 4, first, second, peer); break;
    }
    return 0;
}
