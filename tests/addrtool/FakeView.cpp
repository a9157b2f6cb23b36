/*
 * Records what is done to a view so that tests can check it afterwards: field texts and the order
 * they were set in, the last log shown, and how waits were nested.
 */
#include "FakeView.h"

#include <gtest/gtest.h>

std::string FakeView::FieldText(int controlId) const {
    const auto field = fields.find(controlId);
    // Looks up without inserting, so a field never set reads as empty and leaves no entry.
    return field == fields.end() ? std::string() : field->second;
}

void FakeView::SetFieldText(int controlId, const std::string& text) {
    fields[controlId] = text;
    fieldsSet.push_back(controlId);
}

void FakeView::ShowLog(const std::string& log) {
    shownLog = log;
    ++logShownCount;
}

void FakeView::BeginWait() {
    ++waitDepth;
    ++waitsBegun;
}

void FakeView::EndWait() {
    // An end without a begin is remembered and the depth stays at zero.
    if (waitDepth == 0)
        waitEndedUnbalanced = true;
    else
        --waitDepth;
}

std::vector<std::string> LogLinesOf(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line lacks CR LF: " << log.substr(start);
            lines.push_back(log.substr(start));
            break;
        }
        lines.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
