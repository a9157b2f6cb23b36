// A bare-bones device for the call-overhead benchmark: a child process that
// answers the command channel with fixed replies from one epoll loop, with no
// faults, logging or journal, so that the time of an exchange is almost all
// client and kernel. Replies: "i"/"o" 7 bytes, "d" 21, "r" 12, "c" 53, "v" 25.
#pragma once

#include <sys/types.h>

namespace qmbench {

class FastDevice {
  public:
    explicit FastDevice(const char* address);  // binds address:14001, then forks
    ~FastDevice();                             // SIGTERM and reap
    FastDevice(const FastDevice&) = delete;
    FastDevice& operator=(const FastDevice&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

}  // namespace qmbench
