// The computer's side of the network as the library sees it: the interface
// that Qm_Open uses, chosen by the library's own rule (qm_interface_choice.h
// in the library's protocol target): the one IPv4 interface that is neither
// loopback nor point-to-point, or the one that QM_NIO_INTERFACE names. The
// tools' own network work (the address check before an assignment, the scan)
// goes out on that interface only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qm_interface_choice.h"

namespace hostnet {

struct HostInterface {
    std::string name;
    std::uint32_t address = 0;  // network byte order, like the values below
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;  // address | ~netmask
};

struct InterfaceSurvey {
    bool listed = false;      // false: the system's list could not be read (errno says why)
    std::string choice;       // the value of QM_NIO_INTERFACE; empty when unset
    int usable = 0;           // interfaces the rule admits (those the choice names, if any)
    HostInterface found;      // the last of them; meaningful when usable == 1
    bool ownAddress = false;  // `probe` is an address of any interface, loopback included
};

// Reads the interface list once and applies the rule with QM_NIO_INTERFACE.
// `probe` (network byte order, 0 for none) is looked for among all of the
// computer's addresses.
InterfaceSurvey surveyInterfaces(std::uint32_t probe = 0);

// The rule applied to a given list (IPv4 entries in the system's order) and
// choice (empty for none): what surveyInterfaces does after listing.
InterfaceSurvey surveyList(const std::vector<qm::InterfaceEntry>& entries,
                           const std::string& choice);

// Why the survey gives no single interface, for a message that goes on
// "<what> needs ..."; empty when it gives one.
std::string surveyProblem(const InterfaceSurvey& survey, const std::string& what);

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
