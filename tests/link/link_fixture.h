#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Qm_Nio.h"
#include "link/session.h"
#include "scripted_peer.h"

namespace qmtest {

// Every test gets its own loopback address and a short reply timeout; after
// each test the link must be back in LINK_READY with no socket open.
class LinkTest : public ::testing::Test {
protected:
    static constexpr int kShortTimeout = 300;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        host = LoopbackFor(std::string(info->test_suite_name()) + "." + info->name());
        ASSERT_EQ(Qm_Open(), RC_OK);
        qm::SetReplyTimeout(kShortTimeout);
    }
    void TearDown() override {
        EXPECT_EQ(qm::TheSession().linkState, qm::LINK_READY);
        EXPECT_EQ(qm::TheSession().socket, qm::platform::kNoSocket);
        qm::SetReplyTimeout(qm::DEFAULT_REPLY_TIMEOUT);
    }

    std::string host;
};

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
