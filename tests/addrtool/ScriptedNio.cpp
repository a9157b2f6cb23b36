#include "ScriptedNio.h"

#include "Qm_Nio.h"

#include <algorithm>
#include <cstring>

namespace {

NioScript g_script;
std::vector<NioCall> g_calls;

// Touches all size bytes first, so that a buffer smaller than its stated
// size is found by the address sanitizer, then copies text and its NUL as
// far as they fit.
void FillBuffer(char* buffer, int size, const std::string& text) {
    std::memset(buffer, '#', static_cast<std::size_t>(size));
    const std::size_t length = std::min(text.size() + 1, static_cast<std::size_t>(size));
    std::memcpy(buffer, text.c_str(), length);
}

void Observe() {
    if (g_script.duringCall) g_script.duringCall(g_calls.back());
}

}  // namespace

bool NioCall::operator==(const NioCall& other) const {
    return function == other.function && mac == other.mac && ip == other.ip && size == other.size &&
           number == other.number;
}

NioScript& ScriptedNio() { return g_script; }

const std::vector<NioCall>& RecordedNioCalls() { return g_calls; }

void ResetScriptedNio() {
    g_script = NioScript{};
    g_calls.clear();
}

extern "C" {

int Qm_Get_Dll_Version(char* text, int size) {
    g_calls.push_back({"Qm_Get_Dll_Version", "", "", size, 0});
    FillBuffer(text, size, g_script.dllVersionText);
    Observe();
    return g_script.dllVersionResult;
}

int Qm_Open(void) {
    g_calls.push_back({"Qm_Open", "", "", 0, 0});
    Observe();
    return g_script.openResult;
}

int Qm_Get_IPAddress(const char* mac, char* text, int size) {
    g_calls.push_back({"Qm_Get_IPAddress", mac, "", size, 0});
    FillBuffer(text, size, g_script.getText);
    Observe();
    return g_script.getResult;
}

int Qm_Set_IPAddress(const char* mac, const char* ip, int number) {
    g_calls.push_back({"Qm_Set_IPAddress", mac, ip, 0, number});
    Observe();
    return g_script.setResult;
}

}  // extern "C"
