// Who is logged in to the page: session tokens (random, 256 bits, held only
// by the browser's HttpOnly cookie) with their user, role and end; and the
// per-client limit on login attempts.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"

namespace qmgw {

constexpr std::chrono::hours kSessionLifetime{8};

struct Session {
    std::string user;
    WebRole role = WebRole::View;
    std::chrono::steady_clock::time_point ends{};
    std::string hash;  // the user's hash at login: a new password ends the session
};

class SessionStore {
  public:
    using Clock = std::chrono::steady_clock;
    explicit SessionStore(std::size_t most = 1024) : most_(most) {}

    // A new session's token (64 hex digits); the oldest session makes room
    // when there are `most` already.
    std::string Create(const WebUser& user, Clock::time_point now);
    std::optional<Session> Find(const std::string& token, Clock::time_point now);
    void Remove(const std::string& token);
    // Ends the sessions of users who are no longer in `users` as they were
    // (removed, or given another role or password).
    void KeepOnly(const std::vector<WebUser>& users);

  private:
    std::mutex mutex_;
    std::size_t most_;
    std::map<std::string, Session> sessions_;
};

// Login attempts per client address: a burst of `burst`, then one per
// `every`. Bounded: the least recently seen client makes room.
class LoginLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    LoginLimiter(int burst = 5, std::chrono::seconds every = std::chrono::seconds(10),
                 std::size_t clients = 4096)
        : burst_(burst), every_(every), clients_(clients) {}

    // True when the attempt may go ahead (and is counted); otherwise the
    // seconds until the next one may.
    bool Allow(const std::string& client, Clock::time_point now, int& retryAfterSeconds);

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point seen{};
    };
    std::mutex mutex_;
    int burst_;
    std::chrono::seconds every_;
    std::size_t clients_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace qmgw
