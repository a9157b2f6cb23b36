/*
 * Turns the text of a module table into a list of ModuleEntry values, checking every line on the
 * way. ReadModuleTable loads the file and hands its text to ParseModuleTable, which stops at the
 * first bad line and reports its place. Entries are appended as they pass, so after a failure
 * `modules` may already hold the earlier ones and should not be used.
 */
#include "module_table.h"

#include <fstream>
#include <set>
#include <sstream>

#include "network_namespace.h"

namespace devsim {

bool ParseModuleTable(const std::string& text, const std::string& origin,
                      std::vector<ModuleEntry>& modules, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> namespaces, controls;
    // Counts skipped lines as well, so the number in a message matches the line in the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string where = origin + ":" + std::to_string(number) + ": ";
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // The empty check must come first, since words[0] needs a word. Leading blanks are gone by
        // now, so an indented '#' also starts a comment; a '#' further along counts as a field.
        if (words.empty() || words[0][0] == '#') continue;
        if (words.size() != 4) {
            *error = where + "expected NAMESPACE MAC CONTROL LOG, got " +
                     std::to_string(words.size()) + " fields";
            return false;
        }
        ModuleEntry entry;
        entry.netns = words[0];
        if (!PlainNamespaceName(entry.netns)) {
            *error = where + "not a namespace name: '" + entry.netns + "'";
            return false;
        }
        const auto mac = ParseMac(words[1]);
        if (!mac) {
            *error = where + "not a hardware address: '" + words[1] + "'";
            return false;
        }
        entry.mac = *mac;
        entry.control_path = words[2];
        entry.log_path = words[3];
        // Two modules in one namespace would fight over its ports and its
        // interface; two on one control socket would replace each other's.
        if (!namespaces.insert(entry.netns).second || !controls.insert(entry.control_path).second) {
            *error = where + "namespace or control socket used twice";
            return false;
        }
        // Tested before the append: entry 4096 is still taken, and the next one is refused.
        if (modules.size() >= kMaxTableModules) {
            *error = where + "more than " + std::to_string(kMaxTableModules) + " modules";
            return false;
        }
        modules.push_back(std::move(entry));
    }
    if (modules.empty()) {
        *error = origin + ": no modules";
        return false;
    }
    return true;
}

bool ReadModuleTable(const std::string& path, std::vector<ModuleEntry>& modules,
                     std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = "--modules " + path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    // An empty file puts no characters into `text`, so it ends in the parser's "no modules" error.
    text << file.rdbuf();
    return ParseModuleTable(text.str(), path, modules, error);
}

}  // namespace devsim
