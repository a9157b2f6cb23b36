#include "app/device_access.h"

#include "Qm_Nio.h"
#include "core/address_setup.h"
#include "core/neighbour_table.h"

// Every device export may run on any number of threads at once; each worker
// calls them on its own thread without a lock.
namespace qmgw {

int LibraryDeviceAccess::ReadAnalogInputs(const std::string& host, std::vector<int>& values) {
    short cells[8] = {};
    const int rc = Qm_7608_AD_Get_MultiChannel(host.c_str(), 8, cells);
    if (rc == RC_OK) values.assign(cells, cells + 8);
    return rc;
}

int LibraryDeviceAccess::ReadAnalogOutputs(const std::string& host, std::vector<int>& values) {
    short cells[4] = {};
    const int rc = Qm_7204_DA_Get_MultiChannel(host.c_str(), 4, cells);
    if (rc == RC_OK) values.assign(cells, cells + 4);
    return rc;
}

int LibraryDeviceAccess::ReadDigitalInput(const std::string& host) {
    return Qm_IO_Get_Di(host.c_str());
}

int LibraryDeviceAccess::ReadDigitalOutput(const std::string& host) {
    return Qm_IO_Get_Do(host.c_str());
}

int LibraryDeviceAccess::ReadPins(const std::string& host, std::vector<int>& values) {
    const int inputs = Qm_7x30_Get_Di(host.c_str(), 0);
    if (inputs < 0) return inputs;
    const int output = Qm_7x30_Get_Do(host.c_str());
    if (output < 0) return output;
    values = {inputs & 1, (inputs >> 1) & 1, output};
    return RC_OK;
}

int LibraryDeviceAccess::SetDigitalOutput(const std::string& host, int state) {
    return Qm_IO_Set_Do(host.c_str(), state);
}

int LibraryDeviceAccess::SetAnalogOutput(const std::string& host, int channel, int value) {
    return Qm_7204_DA_Set(host.c_str(), channel, static_cast<short>(value));
}

int LibraryDeviceAccess::SetPinOutput(const std::string& host, int state) {
    return Qm_7x30_Set_Do(host.c_str(), state);
}

int LibraryDeviceAccess::FindAddress(const std::string& mac, std::string& ip) {
    char text[50] = {};
    const int rc = Qm_Get_IPAddress(mac.c_str(), text, sizeof text);
    if (rc == RC_OK) ip = text;
    return rc;
}

std::optional<std::string> LibraryDeviceAccess::NeighbourMac(const std::string& ip) {
    // The process's own view of the table: a service sandboxed with
    // ProcSubset=pid has no /proc/net, but /proc/self/net stays readable.
    return NeighbourTableMac("/proc/self/net/arp", ip);
}

}  // namespace qmgw

namespace qmgw {

std::string LibraryDeviceAccess::ScanSegment(double waitSeconds,
                                             std::vector<hostnet::FoundModule>& found) {
    return ScanLibrarySegment(waitSeconds, found);
}

hostnet::ProbeResult LibraryDeviceAccess::CheckNewAddress(const std::string& ip,
                                                          const std::string& mac) {
    return CheckAddressOnSegment(ip, mac);
}

int LibraryDeviceAccess::AssignAddress(const std::string& mac, const std::string& ip) {
    // The module's setup value: 0, as the address dialog gives it.
    return Qm_Set_IPAddress(mac.c_str(), ip.c_str(), 0);
}

}  // namespace qmgw
