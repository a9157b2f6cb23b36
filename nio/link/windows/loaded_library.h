// A system library loaded for one lookup and released at its end. The library
// imports only KERNEL32, WS2_32 and msvcrt, so the IP helper library is loaded
// this way, at call time (never while the library itself is being loaded).
#pragma once

#include <windows.h>

namespace qm::platform {

class LoadedLibrary {
  public:
    explicit LoadedLibrary(const char* name) : module_(LoadLibraryA(name)) {}
    ~LoadedLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    FARPROC Find(const char* name) const {
        return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
    }

  private:
    HMODULE module_;
};

}  // namespace qm::platform
