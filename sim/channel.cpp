/*
 * Translates channels to names and back and tells binary channels from text ones. ChannelFromName
 * compares against ChannelName's own results, so a name is spelled in one place only; an unknown
 * name gives nullopt.
 */
#include "channel.h"

namespace devsim {

const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::kDiscovery: return "discovery";
        case Channel::kSetup: return "setup";
        case Channel::kCommand: return "command";
        case Channel::kPin: return "pin";
    }
    return "?";
}

std::optional<Channel> ChannelFromName(std::string_view name) {
    for (Channel channel : kAllChannels) {
        if (name == ChannelName(channel)) return channel;
    }
    return std::nullopt;
}

bool ChannelIsBinary(Channel channel) {
    return channel == Channel::kDiscovery || channel == Channel::kPin;
}

}  // namespace devsim
