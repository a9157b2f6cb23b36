// The readings' PUBLISH packets, written by the session itself: byte for
// byte what MQTT 3.1.1 and 5 expect (the length's encoding at its
// boundaries), whole across a socket that takes only part of them, within
// the limits the broker announced, and counted as sent only once written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "mqtt/mqtt_publish_batch.h"

namespace {

using qmgw::PublishBatch;
using Added = qmgw::PublishBatch::Added;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text.push_back(static_cast<char>(b));
    return text;
}

// A connected pair of local sockets, the writing end non-blocking with a
// small send buffer, as a stand-in for the broker's connection.
struct SocketPair {
    int writer = -1, reader = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        writer = fds[0];
        reader = fds[1];
        fcntl(writer, F_SETFL, O_NONBLOCK);
        fcntl(reader, F_SETFL, O_NONBLOCK);
        const int small = 4096;
        setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    ~SocketPair() {
        close(writer);
        close(reader);
    }
    std::string ReadAll() const {
        std::string all;
        char chunk[4096];
        ssize_t n;
        while ((n = read(reader, chunk, sizeof chunk)) > 0) all.append(chunk, n);
        return all;
    }
};

// Everything the batch writes, read as it goes.
std::string Packets(PublishBatch& batch) {
    SocketPair pair;
    std::string all;
    for (int i = 0; i < 100000; ++i) {
        const auto result = batch.WriteTo(pair.writer);
        all += pair.ReadAll();
        if (result != PublishBatch::Written::Some) {
            EXPECT_EQ(result, PublishBatch::Written::All);
            break;
        }
    }
    EXPECT_TRUE(batch.Empty());
    return all;
}

TEST(PublishBatch, PacketsAsEachVersionExpectsThem) {
    PublishBatch v311(false), v5(true);
    ASSERT_EQ(v311.Add("a/b", "xy", true), Added::Yes);
    ASSERT_EQ(v311.Add("t", "", false), Added::Yes);
    // Fixed header (PUBLISH, QoS 0, retain bit), remaining length, topic
    // length and topic, the payload; MQTT 5 puts a property length (0) in
    // front of the payload.
    EXPECT_EQ(Packets(v311), Bytes({0x31, 7, 0, 3, 'a', '/', 'b', 'x', 'y', 0x30, 3, 0, 1, 't'}));
    ASSERT_EQ(v5.Add("a/b", "xy", true), Added::Yes);
    EXPECT_EQ(Packets(v5), Bytes({0x31, 8, 0, 3, 'a', '/', 'b', 0, 'x', 'y'}));
}

TEST(PublishBatch, RemainingLengthAtItsEncodingBoundaries) {
    // Remaining length = 2 + topic (1) + payload under MQTT 3.1.1.
    const struct {
        std::size_t remaining;
        std::string encoded;
    } cases[] = {
        {127, Bytes({0x7f})},
        {128, Bytes({0x80, 0x01})},
        {16383, Bytes({0xff, 0x7f})},
        {16384, Bytes({0x80, 0x80, 0x01})},
        {2097152, Bytes({0x80, 0x80, 0x80, 0x01})},
    };
    for (const auto& c : cases) {
        PublishBatch batch(false);
        ASSERT_EQ(batch.Add("t", std::string(c.remaining - 3, 'p'), false), Added::Yes);
        const std::string packet = Packets(batch);
        ASSERT_EQ(packet.size(), 1 + c.encoded.size() + c.remaining) << c.remaining;
        EXPECT_EQ(packet.substr(1, c.encoded.size()), c.encoded) << c.remaining;
        EXPECT_EQ(packet.substr(1 + c.encoded.size(), 3), Bytes({0, 1, 't'}));
    }
    PublishBatch batch(false);
    EXPECT_EQ(batch.Add(std::string(65536, 't'), "", false),
              Added::TooLarge);  // topic beyond 16 bits
    EXPECT_TRUE(batch.Empty());
}

TEST(PublishBatch, WhatTheSocketDoesNotTakeWaitsForTheNextWrite) {
    SocketPair pair;
    PublishBatch batch(true);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string payload(1000, static_cast<char>('a' + i % 26));
        ASSERT_EQ(batch.Add("qm/m1/ai", payload, true), Added::Yes);
        // Remaining length 2 + 8 + 1 + 1000 = 1011: 0xf3 0x07.
        expected += Bytes({0x31, 0xf3, 0x07, 0, 8}) + "qm/m1/ai" + Bytes({0}) + payload;
    }
    std::string received;
    int rounds = 0;
    for (; rounds < 1000; ++rounds) {
        const auto result = batch.WriteTo(pair.writer);
        ASSERT_NE(result, PublishBatch::Written::Failed);
        received += pair.ReadAll();
        if (result == PublishBatch::Written::All) break;
        EXPECT_GT(batch.Waiting(), 0u);
        EXPECT_TRUE(batch.Started()) << "a partial write must be finished before anything else";
    }
    EXPECT_GT(rounds, 0) << "the socket took everything at once: the test shows nothing";
    EXPECT_TRUE(received == expected) << "the bytes differ";
    EXPECT_FALSE(batch.Started());
    // Added after a partial write: it follows what waited, nothing is lost.
    ASSERT_EQ(batch.Add("t", "z", false), Added::Yes);
    EXPECT_EQ(batch.WriteTo(pair.writer), PublishBatch::Written::All);
    EXPECT_EQ(pair.ReadAll(), Bytes({0x30, 5, 0, 1, 't', 0, 'z'}));
    // A closed peer is a failure, not a write that waits.
    PublishBatch more(false);
    more.Add("t", "z", false);
    close(pair.reader);
    pair.reader = -1;
    EXPECT_EQ(more.WriteTo(pair.writer), PublishBatch::Written::Failed);
}

TEST(PublishBatch, KeepsToTheLimitsTheBrokerAnnounced) {
    // "qm/m1/ai" with 40 bytes of payload under MQTT 5: 1 + 1 + 2 + 8 + 1 + 40 = 53 bytes.
    const std::string topic = "qm/m1/ai", payload(40, 'p');
    const struct {
        std::uint32_t maxPacket;
        bool retainAvailable, retain;
        Added expected;
    } cases[] = {
        {qmgw::kMqttLargestPacket, true, true, Added::Yes},
        {53, true, true, Added::Yes},  // exactly the largest the broker takes
        {52, true, false, Added::TooLarge},
        {52, false, true, Added::TooLarge},
        {1000, false, true, Added::RetainNotAvailable},
        {1000, false, false, Added::Yes},
    };
    for (const auto& c : cases) {
        PublishBatch batch(true);
        batch.SetBrokerLimits(c.maxPacket, c.retainAvailable);
        EXPECT_EQ(batch.PacketSize(topic, payload), 53u);
        EXPECT_EQ(batch.Add(topic, payload, c.retain), c.expected) << c.maxPacket;
        // Nothing of a refused packet is written.
        EXPECT_EQ(batch.Waiting(), c.expected == Added::Yes ? 53u : 0u) << c.maxPacket;
    }
}

TEST(PublishBatch, ReadingsCountAsSentOnlyWhenWrittenWhole) {
    SocketPair pair;
    PublishBatch batch(false);
    const auto delivery = std::make_shared<qmgw::DeliveryCount>();
    constexpr int kReadings = 200;
    for (int i = 0; i < kReadings; ++i)
        ASSERT_EQ(batch.Add("qm/m" + std::to_string(i) + "/ai", std::string(1000, 'a' + i % 26),
                            true, delivery),
                  Added::Yes);
    ASSERT_EQ(batch.Add("qm/gateway/g/status", "online", true), Added::Yes);  // no count
    EXPECT_EQ(delivery->sent, 0u);
    // The socket takes part of it; then the connection goes.
    ASSERT_EQ(batch.WriteTo(pair.writer), PublishBatch::Written::Some);
    const std::size_t bytesWritten = pair.ReadAll().size();
    const std::uint64_t wholePackets = bytesWritten / 1016;  // 1 + 2 + 2 + 11 + 1000
    ASSERT_GT(wholePackets, 0u);
    ASSERT_LT(wholePackets, static_cast<std::uint64_t>(kReadings));
    EXPECT_EQ(delivery->sent, wholePackets);
    const auto unwritten = batch.Clear();
    EXPECT_TRUE(batch.Empty());
    // Every reading is either sent or handed back whole, never both.
    ASSERT_EQ(delivery->sent + unwritten.size(), static_cast<std::uint64_t>(kReadings));
    for (std::size_t k = 0; k < unwritten.size(); ++k) {
        const int i = static_cast<int>(wholePackets + k);
        EXPECT_EQ(unwritten[k].topic, "qm/m" + std::to_string(i) + "/ai");
        EXPECT_EQ(unwritten[k].payload, std::string(1000, 'a' + i % 26));
        EXPECT_EQ(unwritten[k].delivery, delivery);
    }
    // The next connection's batch starts clean and counts its own.
    ASSERT_EQ(batch.Add("t", "z", false, delivery), Added::Yes);
    EXPECT_EQ(batch.WriteTo(pair.writer), PublishBatch::Written::All);
    EXPECT_EQ(delivery->sent, wholePackets + 1);
}

}  // namespace
