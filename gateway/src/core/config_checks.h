// The configuration reader's checks, shared by the readers of each section:
// each failed check is reported as FILE:LINE:COLUMN at the node it concerns,
// and all of them are collected, so that one run shows everything to fix.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qmgw {

// Reads a whole regular file of at most `limit` bytes. Never blocks on a
// FIFO or a device, and never reads more than the limit. False with `error`
// set when the file is none of that; `error` never holds the file's text.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& text,
                     std::string& error);

// 1 to `max` of A-Z a-z 0-9 _ - : a name that may become a topic level.
bool IsPlainName(const std::string& text, std::size_t max);

class ConfigChecks {
  public:
    // `path` names the file in messages; relative file names in it are
    // taken from its folder.
    explicit ConfigChecks(std::string path);

    void ErrorAt(const YAML::Node& node, const std::string& message);
    void ErrorAt(const YAML::Mark& mark, const std::string& message);
    std::vector<std::string> TakeErrors();

    // A mapping whose keys all come from `known`, each at most once; other
    // keys are errors (a typo must not silently fall back to a default, and
    // of a key given twice the reader would see only the first). `top`: the
    // whole file, which must name at least one known key.
    bool KnownKeys(const YAML::Node& node, const std::string& what,
                   const std::vector<const char*>& known, bool top = false);
    // The key's single value; unset when absent (an error when `required`).
    std::optional<std::string> TextOf(const YAML::Node& map, const char* key, bool required);
    std::optional<int> IntOf(const YAML::Node& map, const char* key, long min, long max);
    std::optional<bool> BoolOf(const YAML::Node& map, const char* key);
    // A readable regular file of at most `limit` bytes named by the key,
    // relative to the configuration's folder: its full name, and its text in
    // `contents` when asked. Messages never show the file's text.
    std::optional<std::string> FileOf(const YAML::Node& map, const char* key, bool required,
                                      std::size_t limit = 1024 * 1024,
                                      std::string* contents = nullptr);
    // A number of any form YAML writes (1, -2.5, 1e3).
    std::optional<double> NumberOf(const YAML::Node& node, const std::string& what);
    // [low, high]: two numbers under a required key.
    bool PairOf(const YAML::Node& map, const char* key, double& low, double& high);
    // One line of printable UTF-8 of at most `max` bytes (names and units end
    // up in payloads and in Home Assistant).
    std::optional<std::string> LabelOf(const YAML::Node& map, const char* key, std::size_t max);

  private:
    static std::string Position(const YAML::Mark& mark);

    std::string path_;
    std::string folder_;
    std::vector<std::string> errors_;
};

}  // namespace qmgw
