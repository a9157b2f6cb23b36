#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Qm_Nio.h"
#include "link/link.h"
#include "scripted_peer.h"
#include "session_probe.h"
#include "text/dotted_address.h"

namespace qmtest {

// Every test gets its own loopback address and a short reply timeout, and a
// link of its own for the link operations; after each test that link must be
// back in LINK_READY with no socket open.
class LinkTest : public ::testing::Test {
  protected:
    static constexpr int kShortTimeout = 300;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        host = LoopbackFor(std::string(info->test_suite_name()) + "." + info->name());
        qm::ParseDottedText(host.c_str(), &address);
        ASSERT_EQ(Qm_Open(), RC_OK);
        qm::SetDefaultReplyTimeout(kShortTimeout);
    }
    void TearDown() override {
        EXPECT_EQ(link.state, qm::LINK_READY);
        EXPECT_FALSE(qm::platform::IsOpen(link.socket));
        qm::SetDefaultReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
    }

    std::string host;
    std::uint32_t address = 0;
    qm::Link link{true, kShortTimeout};
};

// The platform's own number of a link's socket, to compare and inspect it.
inline std::uintptr_t Native(const qm::platform::SocketHandle& handle) {
#if defined(_WIN32)
    return handle.socket;
#else
    return static_cast<std::uintptr_t>(handle.fd);
#endif
}

// A datagram socket bound to a loopback address (port 0: any free port).
inline TestSocket BoundUdpSocket(const std::string& address, int port) {
    return BoundTestSocket(SOCK_DGRAM, address, port);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

}  // namespace qmtest
