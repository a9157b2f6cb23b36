/*
 * Keeps at most one ModbusServer and builds a new one for each start. The server counts into the
 * array held here, by reference, so Counts works with or without a server.
 */
#include "modbus/modbus_face.h"

#include "modbus/modbus_server.h"

namespace qmgw::modbus {

ModbusFace::ModbusFace(CoreView& backend) : backend_(backend) {}

ModbusFace::~ModbusFace() { Stop(); }

bool ModbusFace::Start(const ModbusConfig& config, std::string& error) {
    Stop();
    auto server = std::make_unique<ModbusServer>(backend_, counts_);
    // server_ is set only after success; as Stop has already run, a failed start leaves the face
    // stopped.
    if (!server->Start(config, error)) return false;
    server_ = std::move(server);
    return true;
}

void ModbusFace::Reload(const ModbusConfig& config) {
    if (server_) server_->Reload(config);
}

void ModbusFace::Stop() {
    if (server_) server_->Stop();
    server_.reset();
}

int ModbusFace::Port() const { return server_ ? server_->Port() : 0; }

std::vector<std::pair<std::string, std::uint64_t>> ModbusFace::Counts() const {
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    for (int i = 0; i < kFaceCounts; ++i)
        counts.emplace_back(kFaceCountNames[i], counts_[static_cast<std::size_t>(i)].load());
    return counts;
}

}  // namespace qmgw::modbus
