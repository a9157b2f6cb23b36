#include "AddrToolCore.h"

#include "InterfaceChoice.h"
#include "LibraryText.h"
#include "LogLines.h"
#include "resource.h"

#include "Qm_Nio.h"

namespace {

// The busy cursor for as long as one handler's library calls may wait.
class WaitCursor {
  public:
    explicit WaitCursor(AddrToolView& view) : m_view(view) { m_view.BeginWait(); }
    ~WaitCursor() { m_view.EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    AddrToolView& m_view;
};

}  // namespace

AddrToolCore::AddrToolCore(AddrToolView& view) : m_view(view) {}

void AddrToolCore::OnInitDialog() {
    m_view.SetFieldText(IDC_DLL_VERSION, "……不明……");
    m_view.SetFieldText(IDC_MAC_ADDRESS, "00-20-4A-84-FE-4C");
    // Qm_Open reads the variable at every press; the log says once which
    // interface that is. Without the variable the log starts empty.
    const std::string choice = InterfaceChoiceText();
    if (!choice.empty()) AppendLog(logline::InterfaceChosen(choice));
}

void AddrToolCore::AppendLog(const std::string& line) {
    m_strLog += line;
    m_strLog += "\r\n";
    m_view.ShowLog(m_strLog);
}

void AddrToolCore::LogOpenResult(int result) {
    AppendLog(result == RC_OK ? logline::OpenSucceeded() : logline::OpenFailed(result));
}

// Needs no Qm_Open and never waits for a device.
void AddrToolCore::OnReadDllVersion() {
    char version[kLibraryTextSize] = {};
    const int result = Qm_Get_Dll_Version(version, kLibraryTextSize);
    if (result == RC_OK) {
        const std::string text = TextFromLibrary(version);
        m_view.SetFieldText(IDC_DLL_VERSION, text);
        AppendLog(logline::DllVersionRead(text));
    } else {
        m_view.SetFieldText(IDC_DLL_VERSION, std::string());
        AppendLog(logline::DllVersionFailed(result));
    }
}

// The read is made whatever Qm_Open answered; the MAC text goes to the
// library as typed, and the library alone checks it.
void AddrToolCore::OnReadIp() {
    const WaitCursor busy(m_view);
    LogOpenResult(Qm_Open());
    const std::string mac = m_view.FieldText(IDC_MAC_ADDRESS);
    char address[kLibraryTextSize] = {};
    const int result = Qm_Get_IPAddress(mac.c_str(), address, kLibraryTextSize);
    if (result == RC_OK) {
        const std::string text = TextFromLibrary(address);
        m_view.SetFieldText(IDC_CURRENT_IP, text);
        AppendLog(logline::AddressRead(text));
    } else {
        // The current-IP field keeps what it showed.
        AppendLog(logline::AddressReadFailed(result));
    }
}

// The write is made whatever Qm_Open answered. It leaves the current-IP
// field alone: the next read shows the new address.
void AddrToolCore::OnWriteIp() {
    const WaitCursor busy(m_view);
    LogOpenResult(Qm_Open());
    const std::string newIp = m_view.FieldText(IDC_NEW_IP);
    const std::string mac = m_view.FieldText(IDC_MAC_ADDRESS);
    // The last argument, the module's setup value, is always 0 here.
    const int result = Qm_Set_IPAddress(mac.c_str(), newIp.c_str(), 0);
    if (result == RC_OK) {
        AppendLog(logline::AddressWritten());
        return;
    }
    AppendLog(logline::AddressWriteFailed(result));
    if (result == RC_ARP_FAILED) AppendLog(logline::ArpNeedsRightsAndCommand());
}
