/*
 * Moves the calling thread into a named network namespace and back again, tied to the lifetime of
 * a NamespaceVisit. The constructor checks the name, keeps a descriptor of the present namespace
 * and then switches; the destructor uses that descriptor to return.
 */
#include "network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace devsim {

bool PlainNamespaceName(const std::string& name) {
    // Both dot names consist of permitted characters, so the loop below would let them through.
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

NamespaceVisit::NamespaceVisit(const std::string& name) {
    if (!PlainNamespaceName(name)) {
        error_ = "not a namespace name: '" + name + "'";
        return;
    }
    // setns moves only the calling thread, so the way back is taken from that thread's own entry,
    // before the switch.
    home_fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_fd_ < 0) {
        error_ = std::string("own network namespace: ") + std::strerror(errno);
        return;
    }
    const std::string path = "/run/netns/" + name;
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) {
        error_ = "network namespace " + path + ": " + std::strerror(errno);
        return;
    }
    entered_ = setns(target, CLONE_NEWNET) == 0;
    if (!entered_) error_ = "entering " + path + ": " + std::strerror(errno);
    close(target);
}

NamespaceVisit::~NamespaceVisit() {
    // After a failed constructor nothing was entered, so there is nothing to return from, though
    // home_fd_ may still need closing.
    if (entered_ && setns(home_fd_, CLONE_NEWNET) != 0) {
        // Every later module would be set up in the wrong namespace.
        std::fprintf(stderr, "qm-devsim: cannot return to its own network namespace: %s\n",
                     std::strerror(errno));
        std::abort();
    }
    if (home_fd_ >= 0) close(home_fd_);
}

}  // namespace devsim
