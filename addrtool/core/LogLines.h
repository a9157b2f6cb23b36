// The lines the utility writes into its log pane, one per outcome of a
// library call. The texts are UTF-8; the CR LF that ends each line in the
// log is added when the line is appended, not here.
#ifndef QM_ADDRTOOL_LOGLINES_H
#define QM_ADDRTOOL_LOGLINES_H

#include <string>

namespace logline {

std::string DllVersionRead(const std::string& version);
std::string DllVersionFailed(int result);
std::string OpenSucceeded();
std::string OpenFailed(int result);
std::string AddressRead(const std::string& address);
std::string AddressReadFailed(int result);
std::string AddressWritten();
std::string AddressWriteFailed(int result);
// Follows AddressWriteFailed when the library could not add the ARP entry:
// says what a write needs, which a bare result code does not tell a user.
std::string ArpNeedsRightsAndCommand();
// The first line of the log when QM_NIO_INTERFACE chooses the interface.
std::string InterfaceChosen(const std::string& choice);

}  // namespace logline

#endif
