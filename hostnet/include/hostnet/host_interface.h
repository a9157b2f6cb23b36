// The computer's side of the network as the library sees it: the one IPv4
// interface that is neither loopback nor point-to-point, the rule by which
// Qm_Open finds its broadcast address. The tools' own network work (the
// address check before an assignment, the scan) goes out on that interface only.
#pragma once

#include <cstdint>
#include <string>

namespace hostnet {

struct HostInterface {
    std::string name;
    std::uint32_t address = 0;  // network byte order, like the values below
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;  // address | ~netmask
};

struct InterfaceSurvey {
    bool listed = false;      // false: the system's list could not be read (errno says why)
    int usable = 0;           // interfaces that pass the library's rule
    HostInterface found;      // the last of them; meaningful when usable == 1
    bool ownAddress = false;  // `probe` is an address of any interface, loopback included
};

// Reads the interface list once. `probe` (network byte order, 0 for none) is
// looked for among all of the computer's addresses.
InterfaceSurvey surveyInterfaces(std::uint32_t probe = 0);

// Owns one descriptor and closes it at the end of its scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace hostnet
