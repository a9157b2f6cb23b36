// The simulator's control commands on any lines, one module for the whole
// input as on a real control connection. Every reply must keep the socket's
// framing (no line empty, no line break inside a line; a refusal is
// exactly one "error: " line), the device values must stay in
// their ranges, and whatever fault a command switched on must shape an
// answer into a bounded delivery.
#include <cstdio>
#include <string>
#include <vector>

#include "control_commands.h"
#include "faults.h"
#include "fuzz_support.h"
#include "module.h"

namespace {

std::FILE* NullLog() {
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

// Largest value of each bounded key in "get state"; the rest go to 255.
unsigned MaxOf(const std::string& key) {
    if (key == "ai.range") return 3;
    return 255;
}

void CheckReply(const devsim::ControlReply& reply, const std::string& line) {
    for (const std::string& text : reply.lines) {
        QMFUZZ_CHECK(!text.empty() && text.find('\n') == std::string::npos,
                     "a reply line that breaks the framing for \"%s\"", line.c_str());
    }
    if (!reply.ok) {
        QMFUZZ_CHECK(reply.lines.size() == 1 && reply.lines[0].rfind("error: ", 0) == 0,
                     "a refusal that is not one \"error: \" line for \"%s\"", line.c_str());
    }
}

void CheckState(devsim::Module& module) {
    for (const std::string& text : devsim::ExecuteControl("get state", module).lines) {
        const std::size_t blank = text.find(' ');
        const std::string key = text.substr(0, blank);
        if (key == "ai" || key == "da" || key == "version") continue;
        const unsigned long value = std::stoul(text.substr(blank + 1));
        QMFUZZ_CHECK(value <= MaxOf(key), "%s", text.c_str());
    }
    const std::string version = devsim::ExecuteControl("get version", module).lines.at(0);
    QMFUZZ_CHECK(version.size() == 20, "firmware text of %zu characters", version.size());
}

void CheckFaults(devsim::Module& module) {
    for (devsim::Channel channel : devsim::kAllChannels) {
        devsim::SessionOutput sample{"c", "c1\r", "A00 000000", false, ""};
        if (channel == devsim::Channel::kSetup) sample.tag = "S0";
        const auto fault = module.faults.Take(channel, sample);
        const devsim::Delivery delivery = devsim::Shape(channel, sample, fault);
        std::size_t bytes = 0;
        for (const devsim::Piece& piece : delivery.pieces) bytes += piece.bytes.size();
        QMFUZZ_CHECK(bytes <= sample.reply.size() + 600000 + 4096, "a delivery of %zu bytes",
                     bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    devsim::ExchangeLog log(NullLog(), true);
    devsim::Module module(log);
    module.take_address = [](std::uint32_t, const std::string&) { return true; };
    module.current_address = [] { return std::string("10.77.0.11"); };
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const devsim::ControlReply reply = devsim::ExecuteControl(line, module);
        CheckReply(reply, line);
        CheckState(module);
        if (reply.ok && line.find("fault") != std::string::npos) CheckFaults(module);
    }
    return 0;
}
