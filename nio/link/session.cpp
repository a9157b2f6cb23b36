#include "link/session.h"

namespace qm {

Session& TheSession() {
    static Session session;
    return session;
}

void SetReplyTimeout(std::int32_t ms) { TheSession().replyTimeout = ms; }

// POSIX has no sockets layer to start or release: only the state changes.
int LinkStartup() {
    TheSession().linkState = LINK_READY;
    return RC_OK;
}

void LinkCleanup() { TheSession().linkState = LINK_CLOSED; }

}  // namespace qm
