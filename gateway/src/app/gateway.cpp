#include "app/gateway.h"

#include <signal.h>

#include <cstdlib>
#include <stdexcept>

#include "Qm_Nio.h"
#include "app/device_access.h"
#include "core/config_reader.h"
#include "core/gateway_core.h"
#include "core/log.h"
#include "core/result_names.h"
#include "modbus/modbus_face.h"
#include "mqtt/mqtt_face.h"
#include "web/web_face.h"

namespace qmgw {
namespace {

// How long the stop waits for module calls under way: well within the
// unit's TimeoutStopSec, and about the library's reply timeout, so that a
// silent module's call ends on its own.
constexpr std::chrono::milliseconds kStopBound{5000};

// The program: the core with its faces, until SIGTERM or SIGINT; SIGHUP
// reloads the configuration.
class Gateway {
  public:
    Gateway(Config config, std::string path) : config_(std::move(config)), path_(std::move(path)) {
        core_.AddFace(&mqtt_);
        // The health message counts the Modbus face's clients when the
        // face is configured at the start.
        if (config_.modbus) mqtt_.AddFaceCounts(&modbus_);
        if (config_.web) {
            web_ = std::make_unique<WebFace>(core_, webSetup_, *config_.web);
            core_.AddFace(&web_->Sinks());
            mqtt_.AddFaceCounts(web_.get());
        }
    }
    int Run();

  private:
    void Reload();
    // Starts, reloads or stops the Modbus face for `config`; false when it
    // cannot listen.
    bool ApplyModbus(const Config& config);

    Config config_;
    const std::string path_;
    LibraryDeviceAccess device_;
    GatewayCore core_{device_};
    MqttFace mqtt_{core_, QM_GATEWAY_VERSION};
    modbus::ModbusFace modbus_{core_};
    DeviceSegmentSetup webSetup_{device_};
    std::unique_ptr<WebFace> web_;  // with a web: section at the start
};

bool Gateway::ApplyModbus(const Config& config) {
    if (!config.modbus) {
        if (modbus_.Running()) LogLine(LogLevel::Notice, "modbus: the face is off");
        modbus_.Stop();
        return true;
    }
    if (modbus_.Running()) {
        modbus_.Reload(*config.modbus);
        return true;
    }
    std::string error;
    if (modbus_.Start(*config.modbus, error)) return true;
    LogLine(LogLevel::Error, "modbus: " + error);
    return false;
}

void Gateway::Reload() {
    LogLine(LogLevel::Notice, "SIGHUP: reading " + path_ + " again");
    ConfigResult read = ReadConfigFile(path_);
    if (!read.errors.empty()) {
        for (const std::string& error : read.errors) LogLine(LogLevel::Error, error);
        LogLine(LogLevel::Error, std::to_string(read.errors.size()) +
                                     " problem(s) in the configuration: it is not applied; "
                                     "running on as before");
        return;
    }
    Config next = std::move(read.config);
    const bool newTopics = mqtt_.BeforeApply(next);
    const ModuleChanges changes = core_.Apply(next, newTopics);
    mqtt_.AfterApply(changes);
    ApplyModbus(next);
    std::string webError;
    if (web_ && !next.web) web_->Stop();
    if (web_ && next.web && !web_->Reload(*next.web, webError)) LogLine(LogLevel::Error, webError);
    if (!web_ && next.web)
        LogLine(LogLevel::Warning, "web: a new web section starts at the next start");
    const std::size_t started = changes.started.size() + changes.restarted.size();
    LogLine(LogLevel::Notice,
            "configuration reloaded: " + std::to_string(started) + " module(s) started, " +
                std::to_string(changes.removed.size() + changes.restarted.size()) + " stopped, " +
                std::to_string(changes.kept) + " kept as they were");
    config_ = std::move(next);
}

int Gateway::Run() {
    try {
        mqtt_.Start(config_);
    } catch (const std::exception& error) {
        LogLine(LogLevel::Error, error.what());
        return kExitNoRetry;
    }
    // Like the Modbus face: a port that cannot be had now may be free later.
    std::string webError;
    if (web_ && !web_->Start(webError)) {
        LogLine(LogLevel::Error, "web: " + webError);
        mqtt_.Stop();
        return kExitRetry;
    }
    const std::size_t count = config_.modules.size();
    LogLine(LogLevel::Notice, "starting: " + std::to_string(count) +
                                  (count == 1 ? " module" : " modules") + ", topics under " +
                                  config_.topicPrefix + "/");
    core_.Apply(config_);
    if (!ApplyModbus(config_)) {
        // As at a stop: a call still under way ends with the process.
        const std::size_t stuck = core_.Stop(kStopBound);
        mqtt_.Stop();
        if (stuck > 0) std::_Exit(kExitRetry);
        return kExitRetry;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    const timespec tick{0, 200 * 1000 * 1000};
    int status = kExitStopped;
    for (;;) {
        mqtt_.Tick();
        core_.SupervisorSeen(mqtt_.SupervisorLastSeen(), std::chrono::steady_clock::now());
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGHUP) {
            Reload();
            continue;
        }
        if (signal == SIGTERM || signal == SIGINT) {
            LogLine(LogLevel::Notice,
                    std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            break;
        }
        if (mqtt_.Failed()) {
            LogLine(LogLevel::Error, mqtt_.FatalError());
            status = kExitNoRetry;
            break;
        }
    }
    // No new commands, every worker stopped; then the faces (the Modbus
    // face still passes on the answers of the commands that the stop
    // refused).
    const std::size_t stuck = core_.Stop(kStopBound);
    modbus_.Stop();
    if (web_) web_->Stop();
    mqtt_.Stop();
    if (stuck > 0) {
        // A call still under way returns into its worker: end the process
        // here rather than close the library under it.
        LogLine(LogLevel::Notice, "stopped; " + std::to_string(stuck) +
                                      " module call(s) still under way were not waited for");
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int RunGateway(const Config& config, const std::string& path) {
    // The library reads its choice of interface from the environment.
    if (!config.interface.empty()) setenv("QM_NIO_INTERFACE", config.interface.c_str(), 1);
    const char* chosen = std::getenv("QM_NIO_INTERFACE");
    const int opened = Qm_Open();
    if (opened != RC_OK) {
        LogLine(LogLevel::Error,
                "cannot open the device library: " + ResultText(opened) +
                    (chosen && *chosen ? " (interface " + std::string(chosen) + ")"
                                       : " (it needs exactly one network interface besides "
                                         "loopback; choose one with the key interface)"));
        return kExitRetry;
    }
    if (chosen && *chosen) LogLine(LogLevel::Info, "on network interface " + std::string(chosen));
    const int status = Gateway(config, path).Run();
    Qm_Close();
    return status;
}

}  // namespace qmgw
