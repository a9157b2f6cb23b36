// What the configuration reader lends the readers of whole sections that live
// in files of their own (web:, ...): its way of reporting a problem at a
// place of the file, and its checks of mappings, texts, numbers and files,
// so that every section reports alike.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qmgw {

class ConfigSectionReader {
  public:
    // "FILE:LINE:COLUMN: message" at `node`.
    virtual void Error(const YAML::Node& node, const std::string& message) = 0;
    // A mapping whose keys all come from `known`, each at most once.
    virtual bool Map(const YAML::Node& node, const std::string& what,
                     const std::vector<const char*>& known, bool top = false) = 0;
    // map[key] as a single value; nothing (and an error when required) without it.
    virtual std::optional<std::string> Text(const YAML::Node& map, const char* key,
                                            bool required) = 0;
    virtual std::optional<int> Int(const YAML::Node& map, const char* key, long min, long max) = 0;
    // A readable regular file of at most `limit` bytes named by map[key],
    // relative to the configuration's folder; its full name, and its text in
    // `contents` when asked. Messages never show the file's text.
    virtual std::optional<std::string> ReadableFile(const YAML::Node& map, const char* key,
                                                    bool required, std::size_t limit,
                                                    std::string* contents) = 0;

  protected:
    ~ConfigSectionReader() = default;
};

}  // namespace qmgw
