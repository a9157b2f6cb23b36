// The setup channel (TCP 9999) from the module's side: opening data, the "M"
// handshake, then "S0", five record lines and "RS", after which the module
// takes the address carried in record 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "journal.h"

namespace devsim {

inline constexpr std::string_view kSetupOpening = "QMS>";  // sent on connect
inline constexpr std::string_view kSetupMAnswer = "MOK>";  // answer to "M"

class SetupSession : public ChannelSession {
  public:
    // Called once a complete, valid session has ended, with the new address;
    // answers whether the module now uses it.
    using ApplyAddress = std::function<bool(std::uint32_t address)>;

    SetupSession(SetupReport& report, ApplyAddress apply);
    std::vector<SessionOutput> Open() override;
    std::vector<SessionOutput> Feed(std::string_view bytes) override;
    void Closed() override;

  private:
    enum class Step {
        kExpectM,
        kExpectS0,
        kExpectS0Cr,
        kRecords,
        kRecordLine,
        kExpectRS,
        kDone,
        kFailed
    };

    void Take(char c, std::vector<SessionOutput>& outputs);
    void EndRecordLine(std::vector<SessionOutput>& outputs);
    void Fail(const std::string& why, std::string_view request,
              std::vector<SessionOutput>& outputs);

    SetupReport& report_;
    ApplyAddress apply_;
    Step step_ = Step::kExpectM;
    std::string partial_;  // the command or record line being received
    bool rs_received_ = false;
};

}  // namespace devsim
