// A flat JSON object written on one line: the form of every --json result.
#pragma once

#include <string>
#include <vector>

namespace qmnio {

// text as a JSON string literal, quotes included. Bytes outside printable
// ASCII become \u00XX escapes, so that the output stays valid UTF-8 JSON
// whatever it is given; device texts are made printable before
// (shownDeviceText), so that JSON shows them as the text lines do.
std::string jsonString(const std::string& text);

class JsonObject {
  public:
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value);
    JsonObject& add(const std::string& key, long value);
    JsonObject& add(const std::string& key, int value) {
        return add(key, static_cast<long>(value));
    }
    JsonObject& add(const std::string& key, bool value);
    JsonObject& add(const std::string& key, const std::vector<long>& values);

    // A member whose value is already JSON text (a list of objects, say).
    JsonObject& addJson(const std::string& key, const std::string& jsonValue);

    // The object as one line, without a line break: {"a":1,"b":"x"}
    std::string str() const;

  private:
    void addRaw(const std::string& key, const std::string& jsonValue);
    std::string members_;
};

}  // namespace qmnio
