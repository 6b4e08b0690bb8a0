// platform/registry_store_linux.cpp - the registry store on Linux: a registry editor file.
//
// The file is the text that the Windows registry editor exports and imports, UTF-8 or
// UTF-16LE with a byte-order mark. It is parsed once, when the store is made, into keys
// and values held in memory; a malformed line is skipped and never guessed at.
#include "platform/registry_store.h"

#include <utf8cpp/utf8.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace qvcpu::platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/qvcpu/registry.reg";
constexpr std::u16string_view kHeaderVersion5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeaderVersion4 = u"REGEDIT4";
constexpr std::u16string_view kLocalMachine = u"HKEY_LOCAL_MACHINE";
// The roots a section may name, in folded (upper-case) form. Only HKEY_LOCAL_MACHINE can
// be opened; sections under the others are read and kept apart.
constexpr std::array<std::u16string_view, 5> kRoots = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER",
                                                       u"HKEY_CLASSES_ROOT", u"HKEY_USERS",
                                                       u"HKEY_CURRENT_CONFIG"};

struct Value {
    std::uint32_t type = kRegistryTypeNone;
    std::vector<std::uint8_t> data;
};

struct Key {
    std::map<std::u16string, Value> values; // by folded name; "" is the default value
};

// Registry names compare case-insensitively. Only ASCII letters are folded: every name the
// plug-in looks up is ASCII, and folding other letters would need a locale.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
    return folded;
}

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::u16string_view Trim(std::u16string_view text) {
    text = TrimLeft(text);
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// True when only blanks or a ';' comment remain.
bool AtLineEnd(std::u16string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest.front() == u';';
}

int HexDigit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    return -1;
}

// Reads 1 to 8 hexadecimal digits that make up all of text.
std::optional<std::uint32_t> HexNumberRead(std::u16string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (char16_t unit : text) {
        const int digit = HexDigit(unit);
        if (digit < 0) {
            return std::nullopt;
        }
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number;
}

// Reads a quoted name or text. On entry cursor starts with '"'; on success it is left just
// past the closing quote. Only the escapes \\ and \" exist; any other backslash fails.
std::optional<std::u16string> QuotedRead(std::u16string_view& cursor) {
    std::u16string text;
    std::size_t at = 1;
    while (at < cursor.size()) {
        const char16_t unit = cursor[at];
        if (unit == u'"') {
            cursor.remove_prefix(at + 1);
            return text;
        }
        if (unit == u'\\') {
            if (at + 1 >= cursor.size() || (cursor[at + 1] != u'\\' && cursor[at + 1] != u'"')) {
                return std::nullopt;
            }
            text.push_back(cursor[at + 1]);
            at += 2;
            continue;
        }
        text.push_back(unit);
        ++at;
    }
    return std::nullopt; // no closing quote
}

// Reads a comma-separated list of one- or two-digit hexadecimal bytes; empty means none.
std::optional<std::vector<std::uint8_t>> HexListRead(std::u16string_view list) {
    std::vector<std::uint8_t> bytes;
    list = Trim(list);
    if (list.empty()) {
        return bytes;
    }
    while (true) {
        const std::size_t comma = list.find(u',');
        const std::u16string_view token = Trim(list.substr(0, comma));
        if (token.size() > 2) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> byte = HexNumberRead(token);
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::u16string_view::npos) {
            return bytes;
        }
        list.remove_prefix(comma + 1);
    }
}

std::vector<std::uint8_t> TextBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0); // the NUL the registry stores with a text value
    bytes.push_back(0);
    return bytes;
}

// The file's text as UTF-16, or nothing when it is missing, unreadable or not valid in its
// encoding (UTF-16LE after FF FE, else UTF-8 with or without EF BB BF).
std::optional<std::u16string> FileTextRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        std::u16string text;
        text.reserve(bytes.size() / 2 - 1);
        for (std::size_t at = 2; at < bytes.size(); at += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 static_cast<unsigned char>(bytes[at + 1]) << 8));
        }
        return text;
    }
    std::string_view utf8Text(bytes);
    if (utf8Text.substr(0, 3) == "\xEF\xBB\xBF") {
        utf8Text.remove_prefix(3);
    }
    if (!utf8::is_valid(utf8Text.begin(), utf8Text.end())) {
        return std::nullopt;
    }
    return utf8::utf8to16(utf8Text);
}

std::vector<std::u16string_view> LinesSplit(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find(u'\n');
        std::u16string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::u16string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

struct RegistryStore::Contents {
    std::map<std::u16string, Key> keys; // by folded full path, root included
};

namespace {

// Parses the lines of a registry file into keys. Each step reads one kind of line.
class RegistryFileParser {
public:
    RegistryFileParser(std::vector<std::u16string_view> lines, std::map<std::u16string, Key>& keys)
        : lines(std::move(lines)), keys(keys) {}

    // Returns false, adding nothing, when the first line is not a registry file header.
    bool Parse() {
        if (lines.empty()) {
            return false;
        }
        const std::u16string_view header = Trim(lines.front());
        if (header != kHeaderVersion5 && header != kHeaderVersion4) {
            return false;
        }
        for (next = 1; next < lines.size();) {
            const std::u16string_view line = Trim(lines[next++]);
            if (line.empty() || line.front() == u';') {
                continue;
            }
            if (line.front() == u'[') {
                SectionRead(line);
            } else if (line.front() == u'"' || line.front() == u'@') {
                ValueRead(line);
            }
            // Anything else is malformed and skipped.
        }
        return true;
    }

private:
    // "[ROOT\path]" opens a key (and its parents), "[-ROOT\path]" deletes it with its
    // subkeys. A malformed section also ends the current key, so that the values below it
    // are skipped rather than given to the key above.
    void SectionRead(std::u16string_view line) {
        current = nullptr;
        if (line.size() < 2 || line.back() != u']') {
            return;
        }
        std::u16string_view path = line.substr(1, line.size() - 2);
        const bool remove = !path.empty() && path.front() == u'-';
        if (remove) {
            path.remove_prefix(1);
        }
        const std::u16string folded = Fold(path);
        if (!PathIsValid(folded)) {
            return;
        }
        if (remove) {
            auto it = keys.lower_bound(folded);
            while (it != keys.end() &&
                   (it->first == folded || it->first.starts_with(folded + u'\\'))) {
                it = keys.erase(it);
            }
            return;
        }
        for (std::size_t slash = folded.find(u'\\'); slash != std::u16string::npos;
             slash = folded.find(u'\\', slash + 1)) {
            keys.try_emplace(folded.substr(0, slash));
        }
        current = &keys[folded];
    }

    // A path is a known root and non-empty components separated by single backslashes.
    static bool PathIsValid(std::u16string_view folded) {
        const std::u16string_view root = folded.substr(0, folded.find(u'\\'));
        bool known = false;
        for (std::u16string_view candidate : kRoots) {
            known = known || root == candidate;
        }
        return known && !folded.ends_with(u'\\') &&
               folded.find(u"\\\\") == std::u16string_view::npos;
    }

    // "Name"=data or @=data, where data is "text", -, dword:, hex: or hex(T):.
    void ValueRead(std::u16string_view line) {
        std::u16string_view cursor = line;
        std::u16string name;
        if (cursor.front() == u'@') {
            cursor.remove_prefix(1);
        } else {
            std::optional<std::u16string> quoted = QuotedRead(cursor);
            if (!quoted) {
                return SkipContinuation(cursor);
            }
            name = std::move(*quoted);
        }
        cursor = TrimLeft(cursor);
        if (cursor.empty() || cursor.front() != u'=') {
            return SkipContinuation(cursor);
        }
        cursor = TrimLeft(cursor.substr(1));

        Value value;
        if (!cursor.empty() && cursor.front() == u'"') {
            std::optional<std::u16string> text = QuotedRead(cursor);
            if (!text || !AtLineEnd(cursor)) {
                return;
            }
            value.type = kRegistryTypeString;
            value.data = TextBytes(*text);
        } else if (!cursor.empty() && cursor.front() == u'-') {
            if (AtLineEnd(cursor.substr(1)) && current != nullptr) {
                current->values.erase(Fold(name));
            }
            return;
        } else if (Fold(cursor.substr(0, 6)) == u"DWORD:") {
            const std::u16string_view rest = cursor.substr(6);
            const std::size_t end = rest.find(u';');
            const std::optional<std::uint32_t> number = HexNumberRead(Trim(rest.substr(0, end)));
            if (!number) {
                return;
            }
            value.type = kRegistryTypeDword;
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
            }
        } else if (Fold(cursor.substr(0, 3)) == u"HEX") {
            std::optional<std::vector<std::uint8_t>> bytes;
            const std::optional<std::uint32_t> type = HexTypeRead(cursor);
            std::u16string list = ContinuationJoin(cursor);
            if (type) {
                bytes = HexListRead(list);
            }
            if (!bytes) {
                return;
            }
            value.type = *type;
            value.data = std::move(*bytes);
        } else {
            return;
        }
        if (current != nullptr) {
            current->values[Fold(name)] = std::move(value);
        }
    }

    // Reads "hex:" (binary) or "hex(T):" with T in hexadecimal; cursor is left at the list.
    static std::optional<std::uint32_t> HexTypeRead(std::u16string_view& cursor) {
        std::u16string_view rest = cursor.substr(3);
        std::uint32_t type = kRegistryTypeBinary;
        if (!rest.empty() && rest.front() == u'(') {
            const std::size_t close = rest.find(u')');
            if (close == std::u16string_view::npos) {
                return std::nullopt;
            }
            const std::optional<std::uint32_t> given = HexNumberRead(rest.substr(1, close - 1));
            if (!given) {
                return std::nullopt;
            }
            type = *given;
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != u':') {
            return std::nullopt;
        }
        cursor = rest.substr(1);
        return type;
    }

    // A byte list ends a line with '\' when it goes on in the next line; joins the pieces
    // and consumes the lines that continue it.
    std::u16string ContinuationJoin(std::u16string_view first) {
        std::u16string joined;
        std::u16string_view piece = Trim(first);
        while (!piece.empty() && piece.back() == u'\\') {
            joined.append(piece.substr(0, piece.size() - 1));
            if (next >= lines.size()) {
                return u"\\"; // a continuation into nothing: no valid list
            }
            piece = Trim(lines[next++]);
        }
        joined.append(piece);
        return joined;
    }

    // A malformed value line still owns the lines that continue it.
    void SkipContinuation(std::u16string_view rest) { ContinuationJoin(rest); }

    std::vector<std::u16string_view> lines;
    std::map<std::u16string, Key>& keys;
    std::size_t next = 0;
    Key* current = nullptr;
};

} // namespace

std::string RegistryFilePath() {
    const char* given = std::getenv("QVCPU_REGISTRY");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : std::string(kDefaultRegistryFile);
}

RegistryStore::RegistryStore() : contents(std::make_unique<Contents>()) {
    const std::optional<std::u16string> text = FileTextRead(RegistryFilePath());
    if (!text) {
        return;
    }
    std::map<std::u16string, Key> keys;
    RegistryFileParser parser(LinesSplit(*text), keys);
    if (parser.Parse()) {
        contents->keys = std::move(keys);
    }
}

RegistryStore::~RegistryStore() = default;

RegistryStatus RegistryStore::KeyOpen(const char16_t* subKey, RegistryKey* key) const {
    if (key == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    *key = nullptr;
    std::u16string path(kLocalMachine);
    if (subKey != nullptr && *subKey != u'\0') {
        path += u'\\';
        path += subKey;
    }
    const auto found = contents->keys.find(Fold(path));
    if (found == contents->keys.end()) {
        return RegistryStatus::kNotFound;
    }
    *key = &found->second;
    return RegistryStatus::kOk;
}

RegistryStatus RegistryStore::ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                         void* data, std::uint32_t* size) const {
    if (key == nullptr || size == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    const Key& open = *static_cast<const Key*>(key);
    const auto found = open.values.find(Fold(name != nullptr ? name : u""));
    if (found == open.values.end()) {
        return RegistryStatus::kNotFound;
    }
    const Value& value = found->second;
    const auto needed = static_cast<std::uint32_t>(value.data.size());
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return RegistryStatus::kMoreData;
        }
        if (needed != 0) {
            std::memcpy(data, value.data.data(), needed);
        }
    }
    *size = needed;
    if (type != nullptr) {
        *type = value.type;
    }
    return RegistryStatus::kOk;
}

void RegistryStore::KeyClose(RegistryKey) const noexcept {
    // Keys point into the store's memory; there is nothing to release.
}

} // namespace qvcpu::platform
