// The four ways a network module is reached, and the interface that each
// channel's protocol handler offers to the servers that carry its bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

enum class Channel { kDiscovery = 0, kSetup = 1, kCommand = 2, kPin = 3 };
constexpr std::array<Channel, 4> kAllChannels{Channel::kDiscovery, Channel::kSetup,
                                              Channel::kCommand, Channel::kPin};
constexpr std::size_t kChannelCount = kAllChannels.size();

inline std::size_t ChannelIndex(Channel channel) { return static_cast<std::size_t>(channel); }
const char* ChannelName(Channel channel);
std::optional<Channel> ChannelFromName(std::string_view name);
// Log and journal render binary channels as hex, text channels escaped.
bool ChannelIsBinary(Channel channel);

// One answer that a protocol handler wants to give (or one step that it saw).
// Faults act on these, so every step a test may want to disturb is an output,
// even when it carries no reply bytes (a setup record line, "S0").
struct SessionOutput {
    std::string tag;         // what it answers: command letter, "read", "S0", ...
    std::string request;     // the bytes it answers; empty for the opening data
    std::string reply;       // bytes to send back; may be empty
    bool end_after = false;  // the handler wants the connection ended afterwards
    std::string note;        // verdict for the log, e.g. "record 2 ok"
};

// Protocol state of one TCP connection; fed with bytes as they arrive.
class ChannelSession {
  public:
    virtual ~ChannelSession() = default;
    // Outputs due as soon as a client connects (the setup channel's opening data).
    virtual std::vector<SessionOutput> Open() { return {}; }
    virtual std::vector<SessionOutput> Feed(std::string_view bytes) = 0;
    // The connection is gone, by either side.
    virtual void Closed() {}
};

}  // namespace devsim
