// Entering the network namespace of one simulated module for as long as its
// sockets are made. A socket stays in the namespace it was created in, so one
// process can serve modules that each live in a namespace of their own (the
// bench gives every module one), switching only while setting a module up.
#pragma once

#include <string>

namespace devsim {

// True when `name` can only name an entry of /run/netns: letters, digits,
// '.', '_' and '-', not "." or "..", at most 64 characters.
bool PlainNamespaceName(const std::string& name);

class NamespaceVisit {
  public:
    // Enters /run/netns/NAME; ok() says whether it worked, error() why not.
    explicit NamespaceVisit(const std::string& name);
    // Returns to the namespace the process was in before.
    ~NamespaceVisit();
    NamespaceVisit(const NamespaceVisit&) = delete;
    NamespaceVisit& operator=(const NamespaceVisit&) = delete;

    bool ok() const { return entered_; }
    const std::string& error() const { return error_; }

  private:
    int home_fd_ = -1;
    bool entered_ = false;
    std::string error_;
};

}  // namespace devsim
