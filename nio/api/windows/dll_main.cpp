// The DLL's load entry. It runs under the loader lock, so it does nothing at
// all: the sockets layer is started by Qm_Open and the session starts from
// its static values. Every reason (process and thread attach and detach)
// reports success.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
