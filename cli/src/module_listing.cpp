/*
 * Turns a finished scan listing into output: a text line for one module, a JSON object for the
 * whole scan, and summary lines for stderr. The JSON and the summary both take listed() being 0 as
 * the empty case and word it through noModuleMessage, so they agree.
 */
#include "module_listing.h"

#include "json_writer.h"
#include "qm_discovery_datagram.h"

namespace qmnio {
namespace {

// Only a count of 1 takes the singular; 0 takes the plural, as 2 does.
std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string moduleLine(const FoundModule& module) {
    std::string line = module.mac + "  " + module.ip;
    // The first note opens with the mark and later ones follow a semicolon: notes a and b give "
    // ! a; b".
    for (std::size_t i = 0; i < module.notes.size(); ++i)
        line += (i ? "; " : "  ! ") + module.notes[i];
    return line;
}

std::string noModuleMessage(const std::string& waitText) {
    return "no module answered within " + waitText + " s";
}

std::string scanJson(const ScanListing& listing, const std::string& waitText) {
    std::string list = "[";
    bool first = true;
    for (const FoundModule& module : listing.modules()) {
        JsonObject entry;
        entry.add("mac", module.mac).add("ip", module.ip);
        // The notes member is left out when there are none, so a reader of the JSON must treat it
        // as optional.
        if (!module.notes.empty()) {
            std::string notes = "[";
            for (std::size_t i = 0; i < module.notes.size(); ++i) {
                notes += (i ? "," : "") + jsonString(module.notes[i]);
            }
            entry.addJson("notes", notes + "]");
        }
        list += (first ? "" : ",") + entry.str();
        first = false;
    }
    list += "]";
    JsonObject result;
    result.add("command", "scan").add("ok", listing.listed() > 0);
    if (listing.listed() == 0) {
        result.add("error", "NOT_FOUND").add("message", noModuleMessage(waitText));
    }
    // The casts pick the long overload; a bare std::size_t would be ambiguous among int, long and
    // bool.
    result.addJson("modules", list)
        .add("skipped", static_cast<long>(listing.skipped()))
        .add("left_out", static_cast<long>(listing.leftOut()));
    return result.str();
}

// Gives an empty modules list, so that a script can loop over it without looking at ok first, but
// no skipped or left_out counts.
std::string scanFailureJson(const std::string& problem) {
    return JsonObject()
        .add("command", "scan")
        .add("ok", false)
        .add("error", "SCAN_FAILED")
        .add("message", problem)
        .addJson("modules", "[]")
        .str();
}

std::vector<std::string> scanNotes(const ScanListing& listing, const std::string& waitText) {
    std::vector<std::string> notes;
    // The three checks are independent, so one scan can give several notes, or none.
    if (listing.skipped() > 0) {
        notes.push_back("qmnio: scan: skipped " +
                        plural(listing.skipped(), "datagram that is", "datagrams that are") +
                        " no reply (a reply has " + std::to_string(QM_DISCOVERY_REPLY_LENGTH) +
                        " bytes); the first: a " + std::to_string(listing.firstSkippedLength()) +
                        "-byte datagram from " +
                        hostnet::dottedAddress(listing.firstSkippedSender()));
    }
    if (listing.leftOut() > 0) {
        notes.push_back("qmnio: scan: the listing stops at " +
                        plural(listing.cap(), "module", "modules") + "; " +
                        plural(listing.leftOut(), "further reply was", "further replies were") +
                        " left out");
    }
    if (listing.listed() == 0) notes.push_back("qmnio: scan: " + noModuleMessage(waitText));
    return notes;
}

}  // namespace qmnio
