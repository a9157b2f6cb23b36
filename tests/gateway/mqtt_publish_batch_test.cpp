// The readings' PUBLISH packets, written by the session itself: byte for
// byte what MQTT 3.1.1 and 5 expect (the length's encoding at its
// boundaries), and whole across a socket that takes only part of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "mqtt/mqtt_publish_batch.h"

namespace {

using qmgw::PublishBatch;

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
    ASSERT_TRUE(v311.Add("a/b", "xy", true));
    ASSERT_TRUE(v311.Add("t", "", false));
    // Fixed header (PUBLISH, QoS 0, retain bit), remaining length, topic
    // length and topic, the payload; MQTT 5 puts a property length (0) in
    // front of the payload.
    EXPECT_EQ(Packets(v311), Bytes({0x31, 7, 0, 3, 'a', '/', 'b', 'x', 'y', 0x30, 3, 0, 1, 't'}));
    ASSERT_TRUE(v5.Add("a/b", "xy", true));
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
        ASSERT_TRUE(batch.Add("t", std::string(c.remaining - 3, 'p'), false));
        const std::string packet = Packets(batch);
        ASSERT_EQ(packet.size(), 1 + c.encoded.size() + c.remaining) << c.remaining;
        EXPECT_EQ(packet.substr(1, c.encoded.size()), c.encoded) << c.remaining;
        EXPECT_EQ(packet.substr(1 + c.encoded.size(), 3), Bytes({0, 1, 't'}));
    }
    PublishBatch batch(false);
    EXPECT_FALSE(batch.Add(std::string(65536, 't'), "", false));  // topic beyond 16 bits
    EXPECT_TRUE(batch.Empty());
}

TEST(PublishBatch, WhatTheSocketDoesNotTakeWaitsForTheNextWrite) {
    SocketPair pair;
    PublishBatch batch(true);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string payload(1000, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(batch.Add("qm/m1/ai", payload, true));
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
    ASSERT_TRUE(batch.Add("t", "z", false));
    EXPECT_EQ(batch.WriteTo(pair.writer), PublishBatch::Written::All);
    EXPECT_EQ(pair.ReadAll(), Bytes({0x30, 5, 0, 1, 't', 0, 'z'}));
    // A closed peer is a failure, not a write that waits.
    PublishBatch more(false);
    more.Add("t", "z", false);
    close(pair.reader);
    pair.reader = -1;
    EXPECT_EQ(more.WriteTo(pair.writer), PublishBatch::Written::Failed);
}

}  // namespace
