// A module that answers from memory, for the tests of the worker and the
// core: no network, every call recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/device_access.h"

namespace qmgw::test {

constexpr int kSendFailed = -201, kConnectTimeout = -101, kNotFound = -1008;

// A module that answers at `address` (if any) with the values it holds;
// `failWith` makes every call fail.
struct ScriptedModule : DeviceAccess {
    std::string address = "10.77.0.11";
    std::string mac = "02-11-22-33-44-03";
    // Another module, which answers at its own address as well.
    std::string otherAddress;
    std::string otherMac = "02-11-22-33-44-09";
    int failWith = 0;
    std::vector<int> ai = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> ao = {0, 0, 0, 0};
    int digitalOut = 0;
    std::vector<std::string> calls;

    int Answer(const std::string& host, const std::string& call) {
        calls.push_back(call + " " + host);
        if (failWith) return failWith;
        return host == address || host == otherAddress ? 0 : kConnectTimeout;
    }
    int ReadAnalogInputs(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "ai");
        if (rc == 0) values = ai;
        return rc;
    }
    int ReadAnalogOutputs(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "ao");
        if (rc == 0) values = ao;
        return rc;
    }
    int ReadDigitalInput(const std::string& host) override { return Answer(host, "di"); }
    int ReadDigitalOutput(const std::string& host) override {
        const int rc = Answer(host, "do");
        return rc == 0 ? digitalOut : rc;
    }
    int ReadPins(const std::string& host, std::vector<int>& values) override {
        const int rc = Answer(host, "pins");
        if (rc == 0) values = {0, 0, 0};
        return rc;
    }
    int SetDigitalOutput(const std::string& host, int state) override {
        const int rc = Answer(host, "set do");
        if (rc == 0) digitalOut = state;
        return rc;
    }
    int SetAnalogOutput(const std::string& host, int channel, int value) override {
        const int rc = Answer(host, "set ao");
        if (rc == 0) ao.at(channel - 1) = value;
        return rc;
    }
    int SetPinOutput(const std::string& host, int) override { return Answer(host, "set pins"); }
    int FindAddress(const std::string& mac, std::string& ip) override {
        calls.push_back("find " + mac);
        if (address.empty()) return kNotFound;
        ip = address;
        return 0;
    }
    bool tableReadable = true;  // the neighbour table
    std::optional<std::string> NeighbourMac(const std::string& ip) override {
        if (!tableReadable) return std::nullopt;
        return ip == address ? mac : ip == otherAddress ? otherMac : "";
    }
    // The segment's setup is not the worker's: a call shows in `calls`.
    std::string ScanSegment(double, std::vector<hostnet::FoundModule>&) override {
        calls.push_back("scan");
        return "not scripted";
    }
    hostnet::ProbeResult CheckNewAddress(const std::string& ip, const std::string&) override {
        calls.push_back("check " + ip);
        return {};
    }
    int AssignAddress(const std::string& mac, const std::string& ip) override {
        calls.push_back("assign " + mac + " " + ip);
        return -1008;
    }
};

}  // namespace qmgw::test
