/*
 * Holds the login sessions and the login attempts per client in memory, each in a map behind a
 * mutex of its own. The caller passes in the time, taken from the steady clock, so changes to the
 * wall clock neither lengthen nor shorten a session. A session leaves the map when it expires, on
 * logout, when its user changes, or to make room for a new one.
 */
#include "web/sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qmgw {
namespace {

std::string RandomToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for, so the loop goes on until all 32 are filled;
    // on an error no token is made.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random bytes for a session");
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

}  // namespace

std::string SessionStore::Create(const WebUser& user, Clock::time_point now) {
    std::string token = RandomToken();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second.ends <= now ? sessions_.erase(it) : std::next(it);
    // Expired sessions are already gone here. All sessions have the same lifetime, so the one that
    // ends first is the oldest login.
    if (sessions_.size() >= most_) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
            return a.second.ends < b.second.ends;
        });
        sessions_.erase(oldest);
    }
    sessions_[token] = Session{user.name, user.role, now + kSessionLifetime, user.hash};
    return token;
}

std::optional<Session> SessionStore::Find(const std::string& token, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    // Being found does not move the end: a session lasts its lifetime from login, however much it
    // is used.
    if (it->second.ends <= now) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return it->second;
}

void SessionStore::Remove(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(token);
}

void SessionStore::KeepOnly(const std::vector<WebUser>& users) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const auto user = std::find_if(users.begin(), users.end(),
                                       [&](const WebUser& u) { return u.name == it->second.user; });
        // The role and hash were copied at login, and Find hands out that copy; ending the session
        // here is what makes a changed role or password take effect.
        const bool same =
            user != users.end() && user->role == it->second.role && user->hash == it->second.hash;
        it = same ? std::next(it) : sessions_.erase(it);
    }
}

bool LoginLimiter::Allow(const std::string& client, Clock::time_point now, int& retryAfterSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = buckets_.find(client);
    if (it == buckets_.end()) {
        if (buckets_.size() >= clients_) {
            auto stalest = std::min_element(buckets_.begin(), buckets_.end(), [](auto& a, auto& b) {
                return a.second.seen < b.second.seen;
            });
            buckets_.erase(stalest);
        }
        // A new client starts with a full bucket, and `seen` set to now makes the refill below
        // zero.
        it = buckets_.emplace(client, Bucket{static_cast<double>(burst_), now}).first;
    }
    Bucket& bucket = it->second;
    // Tokens grow in fractions: 25 s at one per 10 s add 2.5, capped at the burst.
    const double refill = std::chrono::duration<double>(now - bucket.seen).count() /
                          std::chrono::duration<double>(every_).count();
    bucket.tokens = std::min(static_cast<double>(burst_), bucket.tokens + refill);
    // Moved on refusals too, since the time up to now has been credited and must not count twice.
    bucket.seen = now;
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return true;
    }
    // Rounded up, so that waiting this long is enough: 0.25 tokens at 10 s each lack 7.5 s, which
    // gives 8.
    retryAfterSeconds = static_cast<int>(
        std::ceil((1.0 - bucket.tokens) * std::chrono::duration<double>(every_).count()));
    return false;
}

}  // namespace qmgw
