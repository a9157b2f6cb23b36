/*
 * Turns YAML nodes into checked values and collects a message for a failed check instead of
 * stopping at it. The readers look a key up in a mapping, report a bad value at its node through
 * ErrorAt and return an unset result, so the caller can keep its default and go on. FileOf and
 * LabelOf build on TextOf, PairOf on NumberOf, and FileOf also on ReadRegularFile, which needs no
 * object. Messages pile up in errors_ until TakeErrors moves them out, so that call belongs after
 * the last check.
 */
#include "core/config_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "core/number_text.h"

namespace qmgw {
namespace {

// The folder that relative names in the file at `path` are taken from: that
// of the file itself, after symbolic links.
std::string FolderOf(const std::string& path) {
    char real[PATH_MAX];
    // realpath fails for a name that does not exist; the name as given then serves, so a text held
    // in memory still gets a folder.
    const std::string resolved = realpath(path.c_str(), real) ? std::string(real) : path;
    const std::size_t slash = resolved.rfind('/');
    // The slash is kept so that FileOf can append a name directly: "/etc/qm/a.yaml" gives
    // "/etc/qm/". Without a slash the result is empty, which leaves names relative to the working
    // directory.
    return slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
}

// Well-formed UTF-8 (names and units end up in JSON).
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the length of the sequence: 0xC3 >> 5 is 6, so two
        // bytes. A continuation byte (10xxxxxx) in this place matches no case and gives 0.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        // Refuses a sequence cut off by the end of the text, which also keeps the loop below
        // inside it. The lead bytes 0xC0 and 0xC1 could only spell ASCII in two bytes, which UTF-8
        // forbids.
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& text,
                     std::string& error) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below is reached. O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Asks about the open descriptor, not the name, so the file checked is the one read even if
    // the name is replaced meanwhile.
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (static_cast<std::size_t>(info.st_size) > limit) {
        error = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    // From here on text holds only what this call reads. After a read error or an exceeded limit
    // it keeps the part read so far, so it counts only when the result is true.
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; that is no failure of the file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > limit) {
            // The size from fstat is not enough: the file may grow while it is read, and many
            // files under /proc report 0. A file of exactly the limit still passes.
            error = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return ok;
}

bool IsPlainName(const std::string& text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    // The unsigned parameter matters: std::isalnum is undefined for the negative values a plain
    // char can hold.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// folder_ is computed from path_, not from the parameter, which has been moved from by then. This
// relies on path_ being declared before folder_ in the class.
ConfigChecks::ConfigChecks(std::string path) : path_(std::move(path)), folder_(FolderOf(path_)) {}

void ConfigChecks::ErrorAt(const YAML::Mark& mark, const std::string& message) {
    std::ostringstream line;
    line << path_ << ':' << (mark.line >= 0 ? mark.line + 1 : 1) << ':'
         << (mark.column >= 0 ? mark.column + 1 : 1) << ": " << message;
    errors_.push_back(line.str());
}

void ConfigChecks::ErrorAt(const YAML::Node& node, const std::string& message) {
    ErrorAt(node.Mark(), message);
}

std::vector<std::string> ConfigChecks::TakeErrors() { return std::move(errors_); }

std::string ConfigChecks::Position(const YAML::Mark& mark) {
    return std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1);
}

// False means that the node cannot be read as this section at all. Unknown and repeated keys are
// reported but still give true, so the caller goes on to check the values of the others.
bool ConfigChecks::KnownKeys(const YAML::Node& node, const std::string& what,
                             const std::vector<const char*>& known, bool top) {
    if (!node.IsMap()) {
        ErrorAt(node, what + " must be a mapping of keys to values");
        return false;
    }
    const auto isKnown = [&](const std::string& key) {
        return std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; });
    };
    // A file without a single known key is no configuration at all (a
    // password file given by mistake, say): its keys are not repeated.
    if (top && std::none_of(node.begin(), node.end(), [&](const auto& entry) {
            return entry.first.IsScalar() && isKnown(entry.first.Scalar());
        })) {
        ErrorAt(node,
                "none of the keys is one of a qm-gateway configuration (broker, modules, "
                "...): is this the right file?");
        return false;
    }
    // Iterating gives a repeated key once for each time it is written, unlike a lookup. The map
    // keeps the mark of its first place for the message.
    std::map<std::string, YAML::Mark> seen;
    for (const auto& entry : node) {
        // A key that is itself a list or a mapping becomes the empty text and so counts as
        // unknown.
        const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "";
        if (!isKnown(key)) {
            std::string list;
            for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
            // Only a short plain key is quoted: "prot" is shown as unknown key 'prot', while "my
            // key" is just called a key. Long or odd text that was parsed as a key thus stays out
            // of the messages.
            const bool plain = IsPlainName(key, 64);
            ErrorAt(entry.first, (plain ? "unknown key '" + key + "'" : std::string("a key")) +
                                     " in " + what + (plain ? "" : " that is none of those known") +
                                     " (known: " + list + ")");
            continue;
        }
        // emplace leaves an existing entry alone, so a third use of a key is also reported against
        // the first.
        const auto first = seen.emplace(key, entry.first.Mark());
        if (!first.second)
            ErrorAt(entry.first, "key '" + key + "' given twice in " + what + " (first at line " +
                                     Position(first.first->second) + ")");
    }
    return true;
}

std::optional<std::string> ConfigChecks::TextOf(const YAML::Node& map, const char* key,
                                                bool required) {
    // The map is const here, so looking up an absent key gives an undefined node and adds nothing
    // to the map.
    const YAML::Node node = map[key];
    if (!node) {
        if (required) ErrorAt(map, std::string("missing key '") + key + "'");
        return std::nullopt;
    }
    // A key with nothing after its colon is null, not a scalar, and is refused here. A quoted
    // empty text is a scalar and passes, so callers that need some text test for it themselves.
    if (!node.IsScalar()) {
        ErrorAt(node, std::string("'") + key + "' must be a single value");
        return std::nullopt;
    }
    return node.Scalar();
}

std::optional<int> ConfigChecks::IntOf(const YAML::Node& map, const char* key, long min, long max) {
    const YAML::Node node = map[key];
    if (!node) return std::nullopt;
    long value = 0;
    std::size_t used = 0;
    bool ok = node.IsScalar() && !node.Scalar().empty();
    if (ok) {
        try {
            value = std::stol(node.Scalar(), &used, 10);
            // stol stops at the first character it cannot use, so the whole text must have been
            // consumed: "12s" uses 2 of 3 characters and "0x10" only 1 of 4. Text without a
            // number, or one too large for long, throws instead.
            ok = used == node.Scalar().size();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok || value < min || value > max) {
        ErrorAt(node, std::string("'") + key + "' must be a whole number from " +
                          std::to_string(min) + " to " + std::to_string(max));
        return std::nullopt;
    }
    // The cast loses nothing as long as the caller's min and max fit an int, since the value lies
    // between them.
    return static_cast<int>(value);
}

std::optional<bool> ConfigChecks::BoolOf(const YAML::Node& map, const char* key) {
    const YAML::Node node = map[key];
    if (!node) return std::nullopt;
    // Only the text is compared, so a quoted "true" passes while yes, on and True are reported.
    const std::string text = node.IsScalar() ? node.Scalar() : "";
    if (text == "true") return true;
    if (text == "false") return false;
    ErrorAt(node, std::string("'") + key + "' must be true or false");
    return std::nullopt;
}

std::optional<std::string> ConfigChecks::FileOf(const YAML::Node& map, const char* key,
                                                bool required, std::size_t limit,
                                                std::string* contents) {
    auto name = TextOf(map, key, required);
    if (!name) return std::nullopt;
    std::string path = *name;
    if (!path.empty() && path.front() != '/') path = folder_ + path;
    // The preset message is for an empty name, where the test below skips ReadRegularFile and
    // nothing else would set it.
    std::string text, error = "empty name";
    if (path.empty() || !ReadRegularFile(path, limit, text, error)) {
        ErrorAt(map[key], std::string("cannot read ") + key + " '" + path + "': " + error);
        return std::nullopt;
    }
    // The file is read in full even when only its name is wanted, which shows at startup that it
    // can be read.
    if (contents) *contents = std::move(text);
    return path;
}

std::optional<double> ConfigChecks::NumberOf(const YAML::Node& node, const std::string& what) {
    if (node.IsScalar())
        if (const auto value = DecimalNumber(node.Scalar())) return value;
    ErrorAt(node, what + " must be a number");
    return std::nullopt;
}

bool ConfigChecks::PairOf(const YAML::Node& map, const char* key, double& low, double& high) {
    const YAML::Node node = map[key];
    if (!node) {
        ErrorAt(map, std::string("missing key '") + key + "'");
        return false;
    }
    if (!node.IsSequence() || node.size() != 2) {
        ErrorAt(node,
                std::string("'") + key + "' must be a list of two numbers, such as [0, 4095]");
        return false;
    }
    // Both elements are converted before either is tested, so two bad ones give two messages. low
    // and high are written only when both are numbers, and their order is left to the caller.
    const auto a = NumberOf(node[0], std::string("'") + key + "'");
    const auto b = NumberOf(node[1], std::string("'") + key + "'");
    if (!a || !b) return false;
    low = *a;
    high = *b;
    return true;
}

std::optional<std::string> ConfigChecks::LabelOf(const YAML::Node& map, const char* key,
                                                 std::size_t max) {
    auto text = TextOf(map, key, false);
    if (!text) return std::nullopt;
    // The cast lets the bytes of multi-byte characters through, while control characters such as
    // tab and newline are refused. The limit counts bytes, not characters: "°C" takes 3.
    const bool printable = IsUtf8(*text) && std::all_of(text->begin(), text->end(), [](char c) {
                               return static_cast<unsigned char>(c) >= ' ' && c != 0x7F;
                           });
    if (text->empty() || text->size() > max || !printable) {
        ErrorAt(map[key], std::string("'") + key + "' must be 1-" + std::to_string(max) +
                              " bytes of one line of text");
        return std::nullopt;
    }
    return text;
}

}  // namespace qmgw
