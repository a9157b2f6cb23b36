#include "link/session.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace qm {
namespace {

struct SessionRecord {
    std::mutex mutex;
    std::condition_variable drained;
    bool open = false;
    bool closing = false;
    int inFlight = 0;
    std::uint32_t broadcast = 0;
    bool chosen = false;
    InterfaceEntry interface;
};

// Qm_Open and Qm_Close are not promised to each other's threads; this keeps
// them in order anyway, so that a close cannot release the layer half-way
// through an open.
std::mutex& OpenCloseOrder() {
    static std::mutex order;
    return order;
}

void HoldSessionForFork();
void ReleaseSessionAfterFork();
void RenewSessionInChild();

SessionRecord& TheSession() {
    static SessionRecord session;
    static const bool forkHandled =
        (platform::WhenProcessForks(HoldSessionForFork, ReleaseSessionAfterFork,
                                    RenewSessionInChild),
         true);
    (void)forkHandled;
    return session;
}

// fork() copies the record as it stands, but of the threads only the one that
// forked. The record's lock is held across the fork, so that the copy is never
// caught half-written; the child then starts from a record with no calls in
// flight and no close under way: the threads that would finish them exist only
// in the parent. A close that was under way there leaves the child closed, as
// it will leave the parent. The locks and the condition are made anew rather
// than unlocked, since waiters of the parent may be recorded in them.
void HoldSessionForFork() { TheSession().mutex.lock(); }
void ReleaseSessionAfterFork() { TheSession().mutex.unlock(); }
void RenewSessionInChild() {
    SessionRecord& s = TheSession();
    const bool open = s.open && !s.closing;
    const std::uint32_t broadcast = s.broadcast;
    SessionRecord* renewed = new (&s) SessionRecord;
    renewed->open = open;
    renewed->broadcast = open ? broadcast : 0;
    new (&OpenCloseOrder()) std::mutex;
}

}  // namespace

int OpenSession(InterfaceLister lister, ChoiceReader readChoice) {
    std::lock_guard<std::mutex> order(OpenCloseOrder());
    switch (platform::StartSocketsLayer()) {
        case platform::StartResult::StartFailed: return RC_SOCKETS_START_FAILED;
        case platform::StartResult::WrongVersion: return RC_SOCKETS_VERSION;
        case platform::StartResult::Ok: break;
    }
    char choice[CHOICE_TEXT_SIZE];
    const int length = readChoice(choice, sizeof(choice));
    const bool choosing = length >= 0;
    // A value too long for any name names nothing; whatever part of it the
    // reader kept, make it a text that long, so that the search says so.
    if (length >= CHOICE_TEXT_SIZE - 1) {
        std::memset(choice, '?', CHOICE_TEXT_SIZE - 1);
        choice[CHOICE_TEXT_SIZE - 1] = '\0';
    }
    std::uint32_t broadcast = 0;
    InterfaceEntry found;
    const int rc = FindBroadcastAddress(&broadcast, lister, choosing ? choice : nullptr, &found);
    SessionRecord& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open = rc == RC_OK;
    s.broadcast = rc == RC_OK ? broadcast : 0;
    s.chosen = rc == RC_OK && choosing;
    s.interface = s.chosen ? found : InterfaceEntry{};
    return rc;
}

void CloseSession() {
    std::lock_guard<std::mutex> order(OpenCloseOrder());
    SessionRecord& s = TheSession();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.closing = true;
        s.drained.wait(lock, [&s] { return s.inFlight == 0; });
        s.open = false;
        s.broadcast = 0;
        s.chosen = false;
        s.closing = false;
    }
    // No call is admitted now and none holds a socket: the layer can go.
    platform::StopSocketsLayer();
}

CallAdmission::CallAdmission() {
    SessionRecord& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open || s.closing) return;
    ++s.inFlight;
    admitted_ = true;
    broadcast_ = s.broadcast;
    chosen_ = s.chosen;
    if (chosen_) interface_ = s.interface;
}

CallAdmission::~CallAdmission() {
    if (!admitted_) return;
    SessionRecord& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.inFlight == 0) s.drained.notify_all();
}

}  // namespace qm
