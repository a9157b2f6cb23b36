// The page's files, built into the program (web/assets/, turned into C++ by
// the build): the page needs nothing from the internet.
#pragma once

#include <cstddef>
#include <string>

namespace qmgw {

struct WebAsset {
    const char* path;  // "/", "/app.js", ...
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

// The file served at `path`, or null.
const WebAsset* FindAsset(const std::string& path);

}  // namespace qmgw
