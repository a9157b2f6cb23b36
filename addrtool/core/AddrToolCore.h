// The utility's main dialog without a toolkit: its start state, the three
// button handlers with their library calls in order, and the log. A front
// end builds the controls, forwards the button presses here and carries
// out what the core asks of it through AddrToolView.
#ifndef QM_ADDRTOOL_ADDRTOOLCORE_H
#define QM_ADDRTOOL_ADDRTOOLCORE_H

#include "AddrToolView.h"

#include <string>

class AddrToolCore {
  public:
    explicit AddrToolCore(AddrToolView& view);

    AddrToolCore(const AddrToolCore&) = delete;
    AddrToolCore& operator=(const AddrToolCore&) = delete;

    // The fields' texts at start: the version field shows that the version
    // is not known yet, the MAC field a sample address; the others stay
    // empty. The log stays empty too, unless QM_NIO_INTERFACE chooses the
    // library's interface: then its first line names it.
    void OnInitDialog();

    // Button IDC_READ_DLL_VERSION: shows the library's version text.
    void OnReadDllVersion();
    // Button IDC_READ_IP: opens the library, then finds the address of the
    // device whose MAC address is typed in.
    void OnReadIp();
    // Button IDC_WRITE_IP: opens the library, then gives that device the
    // address typed into the new-IP field.
    void OnWriteIp();

    // Adds one line and CR LF to the log and shows the whole log.
    void AppendLog(const std::string& line);

    // The whole log, CR LF after every line. Never trimmed.
    const std::string& LogText() const { return m_strLog; }

  private:
    void LogOpenResult(int result);

    AddrToolView& m_view;
    std::string m_strLog;
};

#endif
