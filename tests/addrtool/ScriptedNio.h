// A stand-in for the four library functions the dialog calls. It records
// every call with its arguments and answers with scripted results, so the
// dialog's handlers can be driven through every outcome without a network.
#ifndef QM_TESTS_ADDRTOOL_SCRIPTEDNIO_H
#define QM_TESTS_ADDRTOOL_SCRIPTEDNIO_H

#include <functional>
#include <string>
#include <vector>

struct NioCall {
    std::string function;
    std::string mac;  // Qm_Get_IPAddress, Qm_Set_IPAddress
    std::string ip;   // Qm_Set_IPAddress
    int size = 0;     // buffer size given with a buffer
    int number = 0;   // Qm_Set_IPAddress
    bool operator==(const NioCall& other) const;
};

struct NioScript {
    int dllVersionResult = 0;
    std::string dllVersionText = "Qm-Nio.dll Rev:0.97F";
    int openResult = 0;
    int getResult = 0;
    std::string getText = "10.77.0.11";
    int setResult = 0;
    // Called inside every call, after it is recorded: what a front end shows
    // while the library works can be looked at here.
    std::function<void(const NioCall&)> duringCall;
};

// The answers of the next calls; every buffer is filled with the scripted
// text whatever the result, so a handler that shows a failed call's buffer
// is caught.
NioScript& ScriptedNio();
const std::vector<NioCall>& RecordedNioCalls();
void ResetScriptedNio();

#endif
