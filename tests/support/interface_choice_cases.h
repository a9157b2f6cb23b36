// Reads tests/support/interface_choice_cases.txt, the interface lists and
// choices that the library, hostnet and the Python package must all answer
// alike (see the file for its layout).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qm_interface_choice.h"

namespace qmtest {

struct InterfaceChoiceCase {
    std::string name;
    std::string choice;  // empty: unset
    std::vector<qm::InterfaceEntry> entries;
    std::string expected;  // an address, "NONE" or "SEVERAL"
};

// A value in network byte order from its four octets, first octet first.
inline std::uint32_t NetworkOrder(unsigned a, unsigned b, unsigned c, unsigned d) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                   static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

inline std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// NAME=ADDRESS/PREFIX[/L][/P]; false when the text is not of that form.
inline bool ParseInterfaceEntry(const std::string& text, qm::InterfaceEntry* entry) {
    const auto equals = text.find('=');
    const auto slash = text.find('/', equals);
    if (equals == std::string::npos || slash == std::string::npos) return false;
    const std::string name = text.substr(0, equals);
    if (name.size() >= sizeof(entry->name)) return false;
    std::strcpy(entry->name, name.c_str());
    unsigned a, b, c, d;
    char end;
    if (std::sscanf(text.substr(equals + 1, slash - equals - 1).c_str(), "%u.%u.%u.%u%c", &a, &b,
                    &c, &d, &end) != 4) {
        return false;
    }
    entry->address = NetworkOrder(a, b, c, d);
    std::istringstream rest(text.substr(slash + 1));
    int prefix = -1;
    rest >> prefix;
    if (prefix < 0 || prefix > 32) return false;
    const std::uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    entry->netmask = NetworkOrder(mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF, mask & 0xFF);
    rest.ignore(1);  // the slash before the flags
    std::string flag;
    while (std::getline(rest, flag, '/')) {
        if (flag == "L") entry->loopback = true;
        if (flag == "P") entry->pointToPoint = true;
    }
    return true;
}

// Every case of the file; an empty list when it cannot be read or a line is
// malformed (the caller's test fails on that).
inline std::vector<InterfaceChoiceCase> ReadInterfaceChoiceCases(const std::string& path) {
    std::vector<InterfaceChoiceCase> cases;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (Trimmed(line).empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        std::string field;
        while (std::getline(columns, field, '|')) fields.push_back(Trimmed(field));
        if (fields.size() != 4) return {};
        InterfaceChoiceCase c{fields[0], fields[1] == "-" ? "" : fields[1], {}, fields[3]};
        std::istringstream words(fields[2] == "-" ? "" : fields[2]);
        std::string word;
        while (words >> word) {
            int copies = 1;
            const auto star = word.find('*');
            if (star != std::string::npos) {
                copies = std::stoi(word.substr(star + 1));
                word = word.substr(0, star);
            }
            qm::InterfaceEntry entry;
            if (!ParseInterfaceEntry(word, &entry)) return {};
            for (int i = 0; i < copies; ++i) c.entries.push_back(entry);
        }
        cases.push_back(c);
    }
    return cases;
}

inline std::string DottedText(std::uint32_t networkOrder) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &networkOrder, 4);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace qmtest
