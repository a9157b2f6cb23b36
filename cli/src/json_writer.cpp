/*
 * Builds JSON text by appending: the add overloads turn a value into JSON text and pass it to
 * addRaw, which joins members with commas, and str puts the braces around them. The adders return
 * the object itself, so calls can be chained. Keys are not compared, so a key added twice is
 * written twice.
 */
#include "json_writer.h"

#include <cstdio>

namespace qmnio {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void JsonObject::addRaw(const std::string& key, const std::string& jsonValue) {
    if (!members_.empty()) members_ += ',';
    members_ += jsonString(key);
    members_ += ':';
    members_ += jsonValue;
}

JsonObject& JsonObject::addJson(const std::string& key, const std::string& jsonValue) {
    addRaw(key, jsonValue);
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::string& value) {
    addRaw(key, jsonString(value));
    return *this;
}

// Without this overload a string literal would convert to bool rather than to std::string, and be
// written as true.
JsonObject& JsonObject::add(const std::string& key, const char* value) {
    return add(key, std::string(value));
}

JsonObject& JsonObject::add(const std::string& key, long value) {
    addRaw(key, std::to_string(value));
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, bool value) {
    addRaw(key, value ? "true" : "false");
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::vector<long>& values) {
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) list += ',';
        list += std::to_string(values[i]);
    }
    list += ']';
    addRaw(key, list);
    return *this;
}

std::string JsonObject::str() const { return "{" + members_ + "}"; }

}  // namespace qmnio
