// The outcomes of the three buttons against a scripted library, as one table
// that the dialog core and each front end are driven through: which functions
// are called, in which order, with which arguments, and the log lines and
// field texts that each outcome leaves.
#ifndef QM_TESTS_ADDRTOOL_HANDLERCASES_H
#define QM_TESTS_ADDRTOOL_HANDLERCASES_H

#include "ScriptedNio.h"

#include <ostream>
#include <string>
#include <vector>

struct HandlerCase {
    const char* title;
    int button;  // IDC_ number of the button pressed
    NioScript script;
    std::string macTyped;
    std::string newIpTyped;
    std::vector<NioCall> calls;
    std::vector<std::string> logLines;  // without their CR LF
    int field;                          // the field the press may change
    std::string fieldAfter;             // its text afterwards; the press starts with kUnchanged
};

// What the changeable field holds before the press.
extern const std::string kUnchanged;

std::vector<HandlerCase> HandlerCases();

// The case's title as a test name.
std::string HandlerCaseName(const HandlerCase& c);
void PrintTo(const HandlerCase& c, std::ostream* out);

// The calls as one readable line, for failure messages.
std::string Describe(const std::vector<NioCall>& calls);

#endif
