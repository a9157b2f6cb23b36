#include "link/session.h"

namespace qm {

Session& TheSession() {
    static Session session;
    return session;
}

// The one place where the session's socket is let go: every closing path of
// the stream and datagram halves, failed or not, ends here.
int ReleaseSocket(int code) {
    Session& s = TheSession();
    platform::CloseSocket(s.socket);
    s.socket = platform::kNoSocket;
    s.linkState = LINK_READY;
    return code;
}

void SetReplyTimeout(std::int32_t ms) { TheSession().replyTimeout = ms; }

// A failed start leaves the link as it was; every success starts the layer
// once more, and every Qm_Close releases it once.
int LinkStartup() {
    switch (platform::StartSocketsLayer()) {
        case platform::StartResult::StartFailed: return RC_SOCKETS_START_FAILED;
        case platform::StartResult::WrongVersion: return RC_SOCKETS_VERSION;
        case platform::StartResult::Ok: break;
    }
    TheSession().linkState = LINK_READY;
    return RC_OK;
}

void LinkCleanup() {
    platform::StopSocketsLayer();
    TheSession().linkState = LINK_CLOSED;
}

}  // namespace qm
