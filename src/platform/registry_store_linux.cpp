// platform/registry_store_linux.cpp - the registry store on Linux: a registry editor file.
//
// The file is read once, when the store is made, by the platform's file reader (a regular
// file within the size cap only), and parsed into a tree of keys. A key is stored as one
// edge from its parent, named by its own folded component, which views the file's text; a
// section of depth d therefore costs its own length, not the d prefixes it implies. Each
// step of the parser reads one kind of line.
#include "platform/file_read.h"
#include "platform/registry_store.h"

#include "support/text.h"
#include "support/utf_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvcpu::platform {

namespace {

constexpr std::u16string_view kHeaderVersion5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeaderVersion4 = u"REGEDIT4";
constexpr std::u16string_view kLocalMachine = u"HKEY_LOCAL_MACHINE";

// Registry names compare case-insensitively. Only ASCII letters are folded: every name the
// plug-in looks up is ASCII, and folding other letters would need a locale.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    std::ranges::transform(folded, folded.begin(), ToUpperAscii);
    return folded;
}

constexpr std::u16string_view kLineBlanks = u" \t";

std::u16string_view TrimLeft(std::u16string_view text) {
    return text.substr(std::min(text.find_first_not_of(kLineBlanks), text.size()));
}

std::u16string_view Trim(std::u16string_view text) {
    text = TrimLeft(text);
    return text.substr(0, text.find_last_not_of(kLineBlanks) + 1);
}

// True when only blanks or a ';' comment remain.
bool AtLineEnd(std::u16string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest.front() == u';';
}

// Reads 1 to 8 hexadecimal digits that make up all of text.
std::optional<std::uint32_t> HexNumberRead(std::u16string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (char16_t unit : text) {
        const int digit = DigitValue(unit);
        if (digit >= 16) {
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
        const std::optional<std::uint32_t> byte = HexNumberRead(token);
        if (!byte || token.size() > 2) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::u16string_view::npos) {
            return bytes;
        }
        list.remove_prefix(comma + 1);
    }
}

struct Value {
    std::uint32_t type = kRegistryTypeNone;
    std::vector<std::uint8_t> data;
};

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

// Decodes a file's bytes into text: UTF-16LE after FF FE, else UTF-8 with or without
// EF BB BF. Empty, or the cause when the bytes are not valid in their encoding.
std::string TextDecode(std::string_view bytes, std::u16string& text) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        if (bytes.size() % 2 != 0) {
            return "UTF-16 of odd length (" + std::to_string(bytes.size()) + " bytes)";
        }
        text.reserve(bytes.size() / 2 - 1);
        for (std::size_t at = 2; at < bytes.size(); at += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 static_cast<unsigned char>(bytes[at + 1]) << 8));
        }
        return {};
    }
    const std::size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::size_t invalid = Utf8AppendAsUtf16(bytes.substr(mark), text);
    if (invalid != std::string_view::npos) {
        // Counted from 1 in the whole file, as an editor counts them.
        const std::size_t at = mark + invalid;
        const auto line =
            std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        return "invalid UTF-8 at byte " + std::to_string(at + 1) + " (line " +
               std::to_string(line + 1) + ")";
    }
    return {};
}

// Orders edges by parent, then by the component's length and bytes. Lookups need only some
// strict order, and this one compares names with memcmp rather than unit by unit.
struct EdgeOrder {
    bool operator()(const std::pair<std::uint32_t, std::u16string_view>& left,
                    const std::pair<std::uint32_t, std::u16string_view>& right) const {
        if (left.first != right.first) {
            return left.first < right.first;
        }
        if (left.second.size() != right.second.size()) {
            return left.second.size() < right.second.size();
        }
        return std::memcmp(left.second.data(), right.second.data(),
                           left.second.size() * sizeof(char16_t)) < 0;
    }
};

} // namespace

struct RegistryStore::Contents {
    using Values = std::map<std::u16string, Value>; // by folded name; "" is the default value
    static constexpr std::uint32_t kTop = 0;        // the unnamed parent of the root
    static constexpr std::uint32_t kNoValues = UINT32_MAX;

    // The file's text. Section lines are folded in place, and the edges' names view them,
    // so the text is decoded once into this member and never moved or resized after.
    std::u16string text;
    // (parent key, folded component) -> key. A deleted key loses its edge; what lay below it
    // can no longer be reached, and a section that names it again makes a new, empty key.
    std::map<std::pair<std::uint32_t, std::u16string_view>, std::uint32_t, EdgeOrder> edges;
    // Per key, its values in valueSets, or kNoValues; a RegistryKey points at an element.
    std::vector<std::uint32_t> keys{kNoValues};
    std::vector<Values> valueSets;
    std::string problem; // why no key opens, or empty

    // The key at a folded path of components below the top, or nothing.
    std::optional<std::uint32_t> PathFind(std::u16string_view folded) const {
        std::optional<std::uint32_t> key = kTop;
        for (std::size_t begin = 0; key;) {
            const std::size_t slash = folded.find(u'\\', begin);
            const auto found = edges.find({*key, folded.substr(begin, slash - begin)});
            key = found == edges.end() ? std::nullopt : std::optional(found->second);
            if (slash == std::u16string_view::npos) {
                break;
            }
            begin = slash + 1;
        }
        return key;
    }

    Values& ValuesOf(std::uint32_t key) {
        if (keys[key] == kNoValues) {
            keys[key] = static_cast<std::uint32_t>(valueSets.size());
            valueSets.emplace_back();
        }
        return valueSets[keys[key]];
    }
};

namespace {

using Contents = RegistryStore::Contents;

// Parses the lines of a registry file's text into keys. Each step reads one kind of line.
class RegistryFileParser {
public:
    explicit RegistryFileParser(Contents& contents)
        : contents(contents), rest(contents.text.data(), contents.text.size()) {}

    // Returns false, adding nothing, when the first line is not a registry file header.
    bool Parse() {
        if (rest.empty()) {
            return false;
        }
        const std::u16string_view header = Trim(LineNext());
        if (header != kHeaderVersion5 && header != kHeaderVersion4) {
            return false;
        }
        while (!rest.empty()) {
            const std::u16string_view line = Trim(LineNext());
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
    // The next line without its end (LF or CRLF); rest must not be empty.
    std::u16string_view LineNext() {
        const std::size_t end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        return line;
    }

    // "[ROOT\path]" opens a key (and its parents), "[-ROOT\path]" deletes it with its
    // subkeys. A malformed section also ends the current key, so that the values below it
    // are skipped rather than given to the key above.
    void SectionRead(std::u16string_view line) {
        current = std::nullopt;
        if (line.size() < 2 || line.back() != u']') {
            return;
        }
        std::u16string_view path = line.substr(1, line.size() - 2);
        const bool remove = !path.empty() && path.front() == u'-';
        if (remove) {
            path.remove_prefix(1);
        }
        const std::u16string_view folded = FoldInPlace(path);
        if (!PathIsValid(folded)) {
            return;
        }
        if (remove) {
            const std::size_t last = folded.rfind(u'\\') + 1; // 0 for the root itself
            const std::optional<std::uint32_t> parent =
                last == 0 ? Contents::kTop : contents.PathFind(folded.substr(0, last - 1));
            if (parent) {
                contents.edges.erase({*parent, folded.substr(last)});
            }
            return;
        }
        std::uint32_t key = Contents::kTop;
        for (std::size_t begin = 0;;) {
            // One walk of the edges finds each key or makes it.
            const std::size_t slash = folded.find(u'\\', begin);
            const auto made = static_cast<std::uint32_t>(contents.keys.size());
            const auto [edge, added] =
                contents.edges.try_emplace({key, folded.substr(begin, slash - begin)}, made);
            if (added) {
                contents.keys.push_back(Contents::kNoValues);
            }
            key = edge->second;
            if (slash == std::u16string_view::npos) {
                break;
            }
            begin = slash + 1;
        }
        current = key;
    }

    // Folds a view into the contents' own text where it stands; the view stays valid as long
    // as the contents do.
    std::u16string_view FoldInPlace(std::u16string_view view) {
        char16_t* const begin =
            contents.text.data() + (view.data() - contents.text.data()); // the same text
        std::transform(begin, begin + view.size(), begin, ToUpperAscii);
        return {begin, view.size()};
    }

    // A path is HKEY_LOCAL_MACHINE and non-empty components below it, separated by single
    // backslashes. Only that root can be opened, so sections under the others are skipped
    // as malformed ones are.
    static bool PathIsValid(std::u16string_view folded) {
        return folded.substr(0, folded.find(u'\\')) == kLocalMachine && !folded.ends_with(u'\\') &&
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
            if (AtLineEnd(cursor.substr(1)) && current) {
                contents.ValuesOf(*current).erase(Fold(name));
            }
            return;
        } else if (Fold(cursor.substr(0, 6)) == u"DWORD:") {
            const std::u16string_view number = cursor.substr(6);
            const std::optional<std::uint32_t> dword =
                HexNumberRead(Trim(number.substr(0, number.find(u';'))));
            if (!dword) {
                return;
            }
            value.type = kRegistryTypeDword;
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<std::uint8_t>(*dword >> shift));
            }
        } else if (Fold(cursor.substr(0, 3)) == u"HEX") {
            std::optional<std::vector<std::uint8_t>> bytes;
            const std::optional<std::uint32_t> type = HexTypeRead(cursor);
            const std::u16string list = ContinuationJoin(cursor);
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
        if (current) {
            contents.ValuesOf(*current)[Fold(name)] = std::move(value);
        }
    }

    // Reads "hex:" (binary) or "hex(T):" with T in hexadecimal; cursor is left at the list.
    static std::optional<std::uint32_t> HexTypeRead(std::u16string_view& cursor) {
        std::u16string_view after = cursor.substr(3);
        std::uint32_t type = kRegistryTypeBinary;
        if (!after.empty() && after.front() == u'(') {
            const std::size_t close = after.find(u')');
            if (close == std::u16string_view::npos) {
                return std::nullopt;
            }
            const std::optional<std::uint32_t> given = HexNumberRead(after.substr(1, close - 1));
            if (!given) {
                return std::nullopt;
            }
            type = *given;
            after.remove_prefix(close + 1);
        }
        if (after.empty() || after.front() != u':') {
            return std::nullopt;
        }
        cursor = after.substr(1);
        return type;
    }

    // A byte list ends a line with '\' when it goes on in the next line; joins the pieces
    // and consumes the lines that continue it.
    std::u16string ContinuationJoin(std::u16string_view first) {
        std::u16string joined;
        std::u16string_view piece = Trim(first);
        while (!piece.empty() && piece.back() == u'\\') {
            joined.append(piece.substr(0, piece.size() - 1));
            if (rest.empty()) {
                return u"\\"; // a continuation into nothing: no valid list
            }
            piece = Trim(LineNext());
        }
        joined.append(piece);
        return joined;
    }

    // A malformed value line still owns the lines that continue it.
    void SkipContinuation(std::u16string_view after) { ContinuationJoin(after); }

    Contents& contents;
    std::u16string_view rest; // the lines not read yet
    std::optional<std::uint32_t> current;
};

// Parses the bytes of a whole file into contents, which must be new. Returns empty, or the
// cause with contents left holding nothing.
std::string ContentsParse(std::string_view bytes, Contents& contents) {
    std::string cause = TextDecode(bytes, contents.text);
    if (cause.empty() && !RegistryFileParser(contents).Parse()) {
        cause = "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
    }
    if (!cause.empty()) {
        contents.text = std::u16string();
    }
    return cause;
}

} // namespace

std::string RegistryFilePath() {
    const char* given = std::getenv("QVCPU_REGISTRY");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : std::string(kDefaultRegistryFile);
}

RegistryStore::RegistryStore() : contents(std::make_unique<Contents>()) {
    const std::string path = RegistryFilePath();
    FileReadFailure failure;
    const std::optional<std::string> bytes = FileRead(path, failure);
    const std::string cause = bytes ? ContentsParse(*bytes, *contents) : failure.Message();
    if (!cause.empty()) {
        contents->problem = "registry file " + path + ": " + cause;
    }
}

RegistryStore::RegistryStore(std::string_view bytes) : contents(std::make_unique<Contents>()) {
    contents->problem = ContentsParse(bytes, *contents);
}

RegistryStore::~RegistryStore() = default;

const std::string& RegistryStore::Problem() const noexcept {
    return contents->problem;
}

RegistryStatus RegistryStore::KeyOpen(const char16_t* subKey, RegistryKey* key) const {
    if (key == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    *key = nullptr;
    std::u16string path(kLocalMachine);
    if (subKey != nullptr && *subKey != u'\0') {
        path.append(u"\\").append(subKey);
    }
    const std::optional<std::uint32_t> found = contents->PathFind(Fold(path));
    if (!found) {
        return RegistryStatus::kNotFound;
    }
    *key = &contents->keys[*found];
    return RegistryStatus::kOk;
}

RegistryStatus RegistryStore::ValueQuery(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                         void* data, std::uint32_t* size) const {
    if (key == nullptr || size == nullptr) {
        return RegistryStatus::kInvalidParameter;
    }
    const std::uint32_t set = *static_cast<const std::uint32_t*>(key);
    if (set == Contents::kNoValues) {
        return RegistryStatus::kNotFound;
    }
    const Contents::Values& values = contents->valueSets[set];
    const auto found = values.find(Fold(name != nullptr ? name : u""));
    if (found == values.end()) {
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
