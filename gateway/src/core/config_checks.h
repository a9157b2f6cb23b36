// The configuration reader's checks, for the parts of the file that are read
// in files of their own (the Modbus and web sections): each failed check is reported
// as FILE:LINE:COLUMN at the node it concerns.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qmgw {

class ConfigChecks {
  public:
    virtual ~ConfigChecks() = default;
    virtual void ErrorAt(const YAML::Node& node, const std::string& message) = 0;
    // A mapping whose keys all come from `known`, each at most once.
    virtual bool KnownKeys(const YAML::Node& node, const std::string& what,
                           const std::vector<const char*>& known) = 0;
    // The key's single value; unset when absent (an error when `required`).
    virtual std::optional<std::string> TextOf(const YAML::Node& map, const char* key,
                                              bool required) = 0;
    virtual std::optional<int> IntOf(const YAML::Node& map, const char* key, long min,
                                     long max) = 0;
    virtual std::optional<bool> BoolOf(const YAML::Node& map, const char* key) = 0;
    // A readable regular file of at most `limit` bytes named by the key,
    // relative to the configuration's folder: its full name, and its text in
    // `contents` when asked. Messages never show the file's text.
    virtual std::optional<std::string> FileOf(const YAML::Node& map, const char* key, bool required,
                                              std::size_t limit, std::string* contents) = 0;
};

}  // namespace qmgw
