// How qmnio prints a scan: a line per module, or one JSON object for the
// whole scan, and the summary lines for stderr. The collecting and the rules
// of the listing are hostnet's; this is only the output.
#pragma once

#include "hostnet/scan_listing.h"

#include <string>
#include <vector>

namespace qmnio {

using hostnet::FoundModule;
using hostnet::ScanListing;

// "02-11-22-33-44-01  10.77.0.11", and "  ! " with the notes when there are any.
std::string moduleLine(const FoundModule& module);

// The whole scan as one JSON object:
// {"command":"scan","ok":true,"modules":[{"mac":...,"ip":...}],"skipped":0,"left_out":0}
// With no module: "ok":false, "error":"NOT_FOUND" and a message, and the
// empty list. waitText is the wait as the user gave it.
std::string scanJson(const ScanListing& listing, const std::string& waitText);

// {"command":"scan","ok":false,"error":"SCAN_FAILED","message":...,"modules":[]}
// for a scan that could not be made (no interface, no socket, no query sent).
std::string scanFailureJson(const std::string& problem);

// The lines for stderr after a scan (without line breaks, each "qmnio: scan: ...").
std::vector<std::string> scanNotes(const ScanListing& listing, const std::string& waitText);

// The sentence for a scan in which no module answered.
std::string noModuleMessage(const std::string& waitText);

}  // namespace qmnio
