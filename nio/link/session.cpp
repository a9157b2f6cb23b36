#include "link/session.h"

namespace qm {

Session& TheSession() {
    static Session session;
    return session;
}

int ReleaseSocket(int code) {
    Session& s = TheSession();
    platform::CloseSocket(s.socket);
    s.socket = platform::kNoSocket;
    s.linkState = LINK_READY;
    return code;
}

void SetReplyTimeout(std::int32_t ms) { TheSession().replyTimeout = ms; }

// POSIX has no sockets layer to start or release: only the state changes.
int LinkStartup() {
    TheSession().linkState = LINK_READY;
    return RC_OK;
}

void LinkCleanup() { TheSession().linkState = LINK_CLOSED; }

}  // namespace qm
