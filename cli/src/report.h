// How one result of a run is shown: a line for people or a JSON object for
// scripts. Pure formatting; the runner decides where each line goes.
#pragma once

#include "request.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qmnio {

// The names of the tool's own refusals, as JSON's "error" member gives them.
constexpr const char* kAddressInUse = "ADDRESS_IN_USE";
constexpr const char* kAddressCheckFailed = "ADDRESS_CHECK_FAILED";

// What one library call (or the pair of calls of one read) gave.
struct Reading {
    int resultCode = 0;        // 0, or the negative code of the call that failed
    std::string failedCall;    // the export behind resultCode, e.g. "Qm_Open"
    std::string text;          // version, firmware text or found address
    std::vector<long> values;  // channel values in channel order (one for a single channel)
    long state = 0;            // do-read, di-read, pin-read
    // Set when the read repeats, so that each line says when it was taken.
    std::optional<std::chrono::system_clock::time_point> time;

    // A refusal of the tool's own before any library call (assign's address
    // check); resultCode stays 0 then.
    std::string toolError;     // kAddressInUse or kAddressCheckFailed
    std::string toolMessage;   // one sentence, lower case, no full stop
    std::string holder;        // ADDRESS_IN_USE: who answered at the address
    bool needsRights = false;  // the failure was for want of root rights

    bool ok() const { return resultCode == 0 && toolError.empty(); }
};

// The success line for stdout, without a line break.
std::string humanSuccess(const Request& request, const Reading& reading);

// The failure line for stderr, without a line break:
// "qmnio: find 00-20-4A-84-FE-4C: RC_DEVICE_NOT_FOUND (-1008): no device ..."
std::string humanFailure(const Request& request, const Reading& reading);

// Lines for stderr after a failure (each "qmnio: ..." without a line break)
// that say what the failure most likely means and what helps.
std::vector<std::string> failureHints(const Request& request, const Reading& reading);

// One JSON object for stdout, success or failure, without a line break.
std::string jsonResult(const Request& request, const Reading& reading);

}  // namespace qmnio
