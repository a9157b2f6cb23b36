// A front end without a toolkit for the dialog core: fields are texts in a
// map, and every request of the core is recorded.
#ifndef QM_TESTS_ADDRTOOL_FAKEVIEW_H
#define QM_TESTS_ADDRTOOL_FAKEVIEW_H

#include "AddrToolView.h"

#include <map>
#include <string>
#include <vector>

class FakeView : public AddrToolView {
  public:
    std::string FieldText(int controlId) const override;
    void SetFieldText(int controlId, const std::string& text) override;
    void ShowLog(const std::string& log) override;
    void BeginWait() override;
    void EndWait() override;

    std::map<int, std::string> fields;
    std::vector<int> fieldsSet;  // ids in the order SetFieldText was called
    std::string shownLog;        // the pane's text
    int logShownCount = 0;
    int waitDepth = 0;  // above 0 while the busy cursor shows
    int waitsBegun = 0;
    bool waitEndedUnbalanced = false;
};

// The log's lines without their CR LF; fails the test on a line without one.
std::vector<std::string> LogLinesOf(const std::string& log);

#endif
