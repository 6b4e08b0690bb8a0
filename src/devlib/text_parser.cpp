// devlib/text_parser.cpp - the device text parser: designation text to an Edevcode.
//
// A designation is [K digits] mnemonic number, optionally followed by a backslash part
// (module prefixes only) and by a point and a hexadecimal bit number, with blanks allowed
// at the places the grammar names. Case does not matter; the caller's text is never changed.
// The parse writes its outputs only when it succeeds.

#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

#include <cstddef>
#include <new>
#include <string_view>

namespace qvcpu {
namespace {

using devlib::HasSecondRange;
using devlib::InFirstRange;
using devlib::InSecondRange;

// Texts of fewer characters than this are read in place; longer ones are parsed from an
// upper-cased heap copy. The HVP callers pass at most 99, so their parses never touch the heap.
constexpr std::size_t kStackCopyLength = 128;

// The longest designation the CPU kinds pass on is one character shorter than this.
constexpr std::size_t kDesignationLimit = 100;

// Internal answer of an in-place parse that stopped because the text is too long to be read
// in place; never returned to a caller.
constexpr ResultCode kTooLongInPlace = 0xFFFFFFFFu;

// Value of the hexadecimal digit c in either case (0-9, A-F, a-f), or -1.
constexpr int HexValueOfAnyCase(char16_t c) noexcept {
    if (IsDecimalDigit(c)) {
        return c - u'0';
    }
    // Setting bit 5 maps A-F onto a-f and no other character onto a-f.
    const unsigned lower = static_cast<unsigned>(c) | 0x20u;
    if (lower - u'a' < 6u) {
        return static_cast<int>(lower - u'a') + 10;
    }
    return -1;
}

// Whether the NUL-terminated text has fewer than limit characters; reads at most limit.
bool IsShorterThan(const char16_t* text, std::size_t limit) noexcept {
    for (std::size_t i = 0; i < limit; ++i) {
        if (text[i] == u'\0') {
            return true;
        }
    }
    return false;
}

// Writes the upper-cased text and its NUL at out; out has room for all of it.
void CopyUpperCased(char16_t* out, const char16_t* text) noexcept {
    for (std::size_t i = 0;; ++i) {
        out[i] = ToUpperAscii(text[i]);
        if (text[i] == u'\0') {
            return;
        }
    }
}

// The upper-cased heap copy of a long designation; the caller's text is never changed.
class HeapCopy {
public:
    HeapCopy() noexcept = default;
    HeapCopy(const HeapCopy&) = delete;
    HeapCopy& operator=(const HeapCopy&) = delete;
    ~HeapCopy() { delete[] data_; }

    // Copies the NUL-terminated text; false when the copy cannot be made.
    bool Make(const char16_t* text) noexcept {
        std::size_t length = 0;
        while (text[length] != u'\0') {
            ++length;
        }
        data_ = new (std::nothrow) char16_t[length + 1];
        if (data_ == nullptr) {
            return false;
        }
        CopyUpperCased(data_, text);
        return true;
    }

    const char16_t* Data() const noexcept { return data_; }

private:
    char16_t* data_ = nullptr;
};

// One parse of one designation. The text is read in place and each character upper-cased as
// it is read; the sub-parsers, which take upper-cased text, get an upper-cased copy of the
// rest of a text that is not one already. The library is reached through its virtual
// operations, so a derived library's tables and sub-parsers take part.
class DesignationParser {
public:
    // upperCased: text is an upper-cased copy, parsed whatever its length. Otherwise text is
    // the caller's and is read in place; see IsTooLongInPlace for one of 128 characters or
    // more.
    DesignationParser(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                      std::int32_t rangeCheck, bool upperCased) noexcept
        : library_(library), text_(text), rangeCheck_(rangeCheck),
          checked_(rangeCheck == kRangeCheckOn), upperCased_(upperCased) {}

    // After Run of an in-place parse: whether the text has kStackCopyLength characters or
    // more, in which case the answer does not count and the text is parsed again from a heap
    // copy. The parse reads the text up to p_ and no further, so a successful one (which
    // stops at the NUL) answers at once; no sub-parser has seen such a text (RestUpperCased).
    bool IsTooLongInPlace() const noexcept {
        return p_ >= kStackCopyLength || !IsShorterThan(text_ + p_, kStackCopyLength - p_);
    }

    // Lets this parse reuse a table already fetched for this call.
    void UseFetchedTable(const DeviceTableEntry* table) noexcept {
        table_ = table;
        tableFetched_ = true;
    }
    // Lets a parse of the heap copy reuse the table this in-place parse fetched.
    void TakeTableFrom(const DesignationParser& other) noexcept {
        table_ = other.table_;
        tableFetched_ = other.tableFetched_;
    }

    // Reads the whole designation; 0 or the first fault found.
    ResultCode Run() {
        SkipLeadingSpaces();
        if (At() == u'K') {
            if (const ResultCode r = ReadDigitDesignation(); r != kOk) {
                return r;
            }
        }
        if (const ResultCode r = ReadMnemonic(); r != kOk) {
            return r;
        }
        TakeOverDevice();
        SkipWhiteSpace();
        if (const ResultCode r = ReadNumber(); r != kOk) {
            return r;
        }
        if (const ResultCode r = CheckRange(); r != kOk) {
            return r;
        }
        return CheckComplete();
    }

    // Writes every non-null output; only after Run answered 0. The name is assigned first:
    // it is the only output that can fail (bad_alloc), and then nothing else is written.
    void WriteOutputs(Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                      std::uint64_t* pointCount) const {
        if (name != nullptr) {
            WriteName(*name);
        }
        if (out != nullptr) {
            *out = record_;
        }
        if (kind != nullptr) {
            *kind = kind_;
        }
        if (radix != nullptr) {
            *radix = radix_;
        }
        if (pointCount != nullptr) {
            *pointCount = pointCount_;
        }
    }

private:
    char16_t At() const noexcept { return ToUpperAscii(text_[p_]); }

    // The upper-cased text after the current character, for a sub-parser; null when the text
    // is read in place and turns out too long for it (the sub-parser must then not be called).
    const char16_t* RestUpperCased() noexcept {
        if (upperCased_) {
            return text_ + p_ + 1;
        }
        const char16_t* rest = text_ + p_ + 1;
        if (p_ + 1 >= kStackCopyLength || !IsShorterThan(rest, kStackCopyLength - p_ - 1)) {
            return nullptr;
        }
        CopyUpperCased(rest_, rest);
        return rest_;
    }
    bool IsModulePrefix() const noexcept { return device_->ModulePrefix == 1; }

    // Only U+0020 may stand before the designation; a tab there is a malformed text.
    // Blanks and white space are no letters: these loops read the text as it is.
    void SkipLeadingSpaces() noexcept {
        while (IsSpace(text_[p_])) {
            ++p_;
        }
    }
    void SkipWhiteSpace() noexcept {
        while (IsWhiteSpace(text_[p_])) {
            ++p_;
        }
    }

    // At a K: the digit count follows, and the mnemonic must follow it at once.
    ResultCode ReadDigitDesignation() {
        const char16_t* rest = RestUpperCased();
        if (rest == nullptr) {
            return kTooLongInPlace;
        }
        std::uint32_t consumed = 0;
        const ResultCode r =
            library_.ParseDigitDesignation(rest, rangeCheck_, &digitCount_, &record_, &consumed);
        if (r != kOk) {
            return r;
        }
        p_ += 1 + consumed;
        digitDesignation_ = true;
        return kOk;
    }

    ResultCode ReadMnemonic() {
        if (!tableFetched_) {
            table_ = library_.GetDeviceTable();
            tableFetched_ = true;
        }
        const DeviceTableEntry* table = table_;
        if (table == nullptr || table[0].Name[0] == u'\0') {
            return kLibraryTextFault;
        }
        // A table with a first-character index (the built-in one, or one its library indexes)
        // is looked up through it, any other row by row. Both find the same row.
        const devlib::FirstCharacterIndex* index = devlib::IndexOf(library_, table);
        std::size_t length = 0;
        device_ = index != nullptr
                      ? devlib::FindRowByMnemonic<true>(table, *index, text_ + p_, &length)
                      : devlib::FindRowByMnemonic<true>(table, text_ + p_, &length);
        if (device_ == nullptr) {
            return kLibraryTextFault;
        }
        p_ += length;
        return kOk;
    }

    // A module prefix's own code goes to ExtensionCode; DeviceCode, kind and radix then come
    // from the module device after the backslash.
    void TakeOverDevice() noexcept {
        if (IsModulePrefix()) {
            record_.ExtensionCode = device_->Code;
            return;
        }
        record_.DeviceCode = device_->Code;
        kind_ = device_->Kind;
        radix_ = device_->Radix;
    }

    // The device number (a module number for a prefix) and whatever may follow it. Digits
    // wrap modulo 2^64: the range check judges the wrapped value.
    ResultCode ReadNumber() {
        const std::uint32_t radix = device_->Radix; // read once from the packed row
        for (;;) {
            if (const ResultCode r = ReadDigits(radix); r != kOk) {
                return r;
            }
            const char16_t c = At();
            if (c == u'\0') {
                return kOk;
            }
            switch (c) {
            case u'\\':
                if (const ResultCode r = ReadModulePart(); r != kOk) {
                    return r;
                }
                continue; // at the NUL, point or blank where the module part stopped
            case u'.':
                return ReadBitPart();
            default:
                return RequireBlanksToEnd();
            }
        }
    }

    // A run of digits, in locals: for most designations the whole number is this one run.
    ResultCode ReadDigits(std::uint32_t radix) noexcept {
        std::uint64_t number = number_;
        std::size_t p = p_;
        for (int value; (value = HexValueOfAnyCase(text_[p])) >= 0; ++p) {
            if (value >= 10 && radix != 16) {
                p_ = p;
                return kLibraryNumberFault;
            }
            number = number * radix + static_cast<std::uint64_t>(value);
        }
        if (p != p_) {
            digitSeen_ = true;
        }
        number_ = number;
        p_ = p;
        return kOk;
    }

    ResultCode ReadModulePart() {
        if (!IsModulePrefix()) {
            return kLibraryNumberFault;
        }
        const char16_t* rest = RestUpperCased();
        if (rest == nullptr) {
            return kTooLongInPlace;
        }
        std::uint32_t consumed = 0;
        const ResultCode r =
            library_.ParseModuleDevice(rest, device_, number_, rangeCheck_, &record_, &moduleName_,
                                       &kind_, &radix_, &pointCount_, &consumed);
        if (r != kOk) {
            return r;
        }
        p_ += 1 + consumed;
        moduleDone_ = true;
        return kOk;
    }

    // After the point: a hexadecimal bit number 0-F, then only blanks. It ends the designation.
    ResultCode ReadBitPart() {
        if (device_->BitDesignation != 1 || digitDesignation_) {
            return kLibraryTextFault;
        }
        ++p_;
        SkipWhiteSpace();
        if (At() == u'\0') {
            return kLibraryNumberFault;
        }
        std::uint32_t bit = 0;
        bool bitDigitSeen = false;
        // Stopping above 63 keeps the value small; anything above 15 is refused below anyway.
        while (bit <= 63) {
            const int value = HexValueOfAnyCase(text_[p_]);
            if (value < 0) {
                break;
            }
            bit = bit * 16 + static_cast<std::uint32_t>(value);
            bitDigitSeen = true;
            ++p_;
        }
        if (!bitDigitSeen) {
            return kLibraryNumberFault;
        }
        if (const ResultCode r = RequireBlanksToEnd(); r != kOk) {
            return r;
        }
        if (bit > 15) {
            return kLibraryNumberFault;
        }
        record_.ModifierFlags =
            static_cast<std::uint16_t>((record_.ModifierFlags & ~0x000Cu) | kBitDesignationFlag);
        record_.ModifierValues =
            static_cast<std::uint16_t>((record_.ModifierValues & ~0x003Fu) | bit);
        kind_ = kKindBit;
        return kOk;
    }

    // Trailing blanks (U+0020, U+3000) are allowed; any other character is junk in the number.
    ResultCode RequireBlanksToEnd() noexcept {
        for (; At() != u'\0'; ++p_) {
            if (!IsBlank(At())) {
                return kLibraryNumberFault;
            }
        }
        return kOk;
    }

    // The number against the device's ranges; stores it into the record. A module prefix's
    // point count comes from its module device unless its number lies outside both ranges.
    ResultCode CheckRange() noexcept {
        const DeviceTableEntry& row = *device_;
        if (InFirstRange(row, number_)) {
            if (!IsModulePrefix()) {
                pointCount_ = row.Max1 + 1;
            }
        } else if (HasSecondRange(row) && InSecondRange(row, number_)) {
            if (!IsModulePrefix()) {
                pointCount_ = row.Max2 + 1;
            }
        } else if (checked_) {
            return kLibraryNumberFault;
        } else {
            pointCount_ = row.Max1 + 1;
        }
        if (!IsModulePrefix()) {
            record_.Number = static_cast<std::uint32_t>(number_);
            if (number_ > 0xFFFFFFFFu) {
                // A number above 32 bits is marked by ExtensionCode equal to DeviceCode.
                record_.ExtensionCode = record_.DeviceCode;
                record_.ExtensionNumber = static_cast<std::uint32_t>(number_ >> 32);
            }
        }
        return kOk;
    }

    ResultCode CheckComplete() noexcept {
        if (!digitSeen_) {
            return kLibraryNumberFault; // also U\G10: the module part's digits do not count
        }
        if (IsModulePrefix() && !moduleDone_) {
            return kLibraryNumberFault;
        }
        if (digitDesignation_) {
            if (kind_ != kKindBit) {
                return kLibraryTextFault;
            }
            kind_ = digitCount_ <= 4   ? kKindWord
                    : digitCount_ <= 8 ? kKindDigits5To8
                                       : kKindDigits9To16;
        }
        return kOk;
    }

    // The device's name; for a module-relative designation followed by the module number
    // (with a "0" before a leading A-F), a backslash and the module device's name.
    void WriteName(CString& name) const {
        char16_t text[2 * devlib::kNameSlots + devlib::kMaxNumberText + 1];
        char16_t* end = devlib::CopyName(text, *device_);
        const bool moduleRelative =
            record_.ExtensionCode != 0 && record_.ExtensionCode != record_.DeviceCode;
        if (moduleRelative) {
            end = devlib::WriteNumber(end, record_.ExtensionNumber, device_->Radix, true);
            *end++ = u'\\';
            end = devlib::CopyView(end, moduleName_);
        }
        name = std::u16string_view(text, static_cast<std::size_t>(end - text));
    }

    QVCGGeneratorLibraryPKBase& library_;
    const char16_t* text_;
    const std::int32_t rangeCheck_; // passed on unchanged to the sub-parsers
    const bool checked_;
    std::size_t p_ = 0;
    Edevcode record_{};
    const DeviceTableEntry* device_ = nullptr;
    std::uint64_t number_ = 0;
    bool digitSeen_ = false;
    bool digitDesignation_ = false;
    std::uint32_t digitCount_ = 0;
    bool moduleDone_ = false;
    std::uint16_t kind_ = 0;
    std::uint32_t radix_ = 0;
    std::uint64_t pointCount_ = 0;
    std::u16string_view moduleName_;
    const bool upperCased_;
    bool tableFetched_ = false; // GetDeviceTable is asked once per call
    const DeviceTableEntry* table_ = nullptr;
    char16_t rest_[kStackCopyLength]; // written only by RestUpperCased
};

// Internal answer of the shortcuts for a text they leave to the general parser; never
// returned to a caller.
constexpr ResultCode kNotCommon = kTooLongInPlace;

// The common designation: mnemonic, optional white space, digits, optionally a point, white
// space and a bit number 0-F, then optional blanks, in a text of fewer than bound_
// characters, the leading spaces and a leading K already dealt with; also a module prefix
// with its module part (U3E0\G10, UA\HG5.F) without a K, where the library reads the module
// part as the base does. Most designations are of these forms; reading them on locals,
// without the general parser's bookkeeping and the sub-parsers' upper-cased copies, halves
// their cost. Read answers exactly what DesignationParser answers for such a text, and for a
// short text that goes wrong where the general parser would answer at once (no such
// mnemonic, a letter in a decimal number, junk after the number, a module prefix without
// module part); for any other text it answers kNotCommon, and the general parser reads the
// text from the start.
//
// A text of bound_ characters or more (bound_ at most kStackCopyLength) answers beyond_:
// kNotCommon, so that the general parser reads it from a copy, or the fault of a reading
// that refuses such texts. Both are constants, so that the checks cost what the constant
// limit of the plain reading costs.
template <std::size_t bound_, ResultCode beyond_>
class CommonDesignation {
public:
    static_assert(bound_ <= kStackCopyLength, "texts the shortcuts read are read in place");

    // At the K of a digit designation, index k of the caller's text: the digit count as the
    // base's ParseDigitDesignation reads it (white space, then decimal digits), so that a
    // digit designation of the common form costs no upper-cased copy and no virtual call.
    // Only for a library whose ParseDigitDesignation is the base's. On 0, next is the index
    // of the mnemonic; a fault counts only in a text shorter than the bound.
    ResultCode ReadDigitCount(const char16_t* text, std::size_t k, bool checked,
                              std::size_t& next) noexcept {
        std::size_t p = k + 1;
        while (IsWhiteSpace(text[p])) {
            ++p;
        }
        std::uint32_t count = 0;
        bool digitSeen = false;
        // Stopping above 16 keeps the value small; such a count is refused below anyway.
        for (; count <= 16 && IsDecimalDigit(text[p]); ++p) {
            count = count * 10 + static_cast<std::uint32_t>(text[p] - u'0');
            digitSeen = true;
        }
        if (p >= bound_) {
            return beyond_;
        }
        if (!digitSeen || count < 1 || count > (checked ? 8u : 16u)) {
            return IsShorterThan(text + p, bound_ - p) ? kLibraryNumberFault : beyond_;
        }
        digitCount_ = count;
        next = p;
        return kOk;
    }

    // text: after the leading spaces, at index start of the caller's text.
    ResultCode Read(QVCGGeneratorLibraryPKBase& library, const DeviceTableEntry* table,
                    const char16_t* text, std::size_t start, bool checked) noexcept {
        // A fault counts only in a text shorter than the bound.
        const auto fault = [text, start](ResultCode r) {
            return start < bound_ && IsShorterThan(text, bound_ - start) ? r : beyond_;
        };
        if (table == nullptr || table[0].Name[0] == u'\0') {
            return fault(kLibraryTextFault);
        }
        std::size_t p = 0;
        const devlib::FirstCharacterIndex* index = devlib::IndexOf(library, table);
        row_ = index != nullptr ? devlib::FindRowByMnemonic<true>(table, *index, text, &p)
                                : devlib::FindRowByMnemonic<true>(table, text, &p);
        if (row_ == nullptr) {
            return fault(kLibraryTextFault);
        }
        const bool prefix = row_->ModulePrefix == 1;
        const DeviceTableEntry* moduleTable = nullptr;
        if (prefix && (digitCount_ != 0 ||
                       (moduleTable = library.ModuleDevicesReadAsBase(*row_)) == nullptr)) {
            return kNotCommon;
        }
        kind_ = row_->Kind;
        p = SkipWhiteSpace(text, p);
        const std::uint32_t radix = row_->Radix;
        const std::size_t digits = p;
        // The tables' two radixes have loops of their own: with a constant multiplier each
        // digit costs a shift or an add on the number instead of a multiplication.
        if (radix == 10) {
            for (unsigned digit; (digit = static_cast<unsigned>(text[p]) - u'0') <= 9u; ++p) {
                number_ = number_ * 10 + digit;
            }
            // A hexadecimal letter is a number fault in a decimal number.
            if (HexValueOfAnyCase(text[p]) >= 0) {
                return fault(kLibraryNumberFault);
            }
        } else if (radix == 16) {
            for (int value; (value = HexValueOfAnyCase(text[p])) >= 0; ++p) {
                number_ = number_ * 16 + static_cast<std::uint64_t>(value);
            }
        } else {
            for (int value; (value = HexValueOfAnyCase(text[p])) >= 0; ++p) {
                if (value >= 10) {
                    return fault(kLibraryNumberFault);
                }
                number_ = number_ * radix + static_cast<std::uint64_t>(value);
            }
        }
        if (p == digits) {
            return kNotCommon;
        }
        if (prefix) {
            return ReadModuleRelative(moduleTable, text, p, start, checked, fault);
        }
        if (text[p] == u'.' && !ReadBitPart(text, p)) {
            return kNotCommon;
        }
        while (IsBlank(text[p])) {
            ++p;
        }
        if (text[p] != u'\0') {
            return fault(kLibraryNumberFault); // a backslash too: no module prefix
        }
        if (start + p >= bound_) {
            return beyond_;
        }
        if (!InRange(checked)) {
            return kLibraryNumberFault;
        }
        return digitCount_ == 0 || TakeDigitKind() ? kOk : kLibraryTextFault;
    }

    // Writes every non-null output, the name first, as DesignationParser::WriteOutputs.
    void WriteOutputs(Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                      std::uint64_t* pointCount) const {
        if (module_ != nullptr) {
            WriteModuleRelativeOutputs(out, name, kind, radix, pointCount);
            return;
        }
        if (name != nullptr) {
            char16_t text[devlib::kNameSlots];
            const char16_t* end = devlib::CopyName(text, *row_);
            *name = std::u16string_view(text, static_cast<std::size_t>(end - text));
        }
        if (out != nullptr) {
            Edevcode record{};
            record.DeviceCode = row_->Code;
            record.Number = static_cast<std::uint32_t>(number_);
            if (number_ > 0xFFFFFFFFu) {
                // A number above 32 bits is marked by ExtensionCode equal to DeviceCode.
                record.ExtensionCode = row_->Code;
                record.ExtensionNumber = static_cast<std::uint32_t>(number_ >> 32);
            }
            if (bitDesignation_) {
                record.ModifierFlags = kBitDesignationFlag;
                record.ModifierValues = bit_;
            }
            if (digitCount_ != 0) {
                record.ModifierFlags = kDigitDesignationFlag;
                record.ModifierValues = static_cast<std::uint16_t>((digitCount_ - 1) << 6);
            }
            *out = record;
        }
        if (kind != nullptr) {
            *kind = kind_;
        }
        if (radix != nullptr) {
            *radix = row_->Radix;
        }
        if (pointCount != nullptr) {
            *pointCount = pointCount_;
        }
    }

private:
    static std::size_t SkipWhiteSpace(const char16_t* text, std::size_t p) noexcept {
        while (IsWhiteSpace(text[p])) {
            ++p;
        }
        return p;
    }

    // After a module prefix's number, at p: the backslash, a device of the module device
    // table and its number, as the base's ParseModuleDevice reads them, then what the
    // general parser allows after them (a point and a bit number, blanks). Without a
    // backslash the text is a number fault, as there.
    template <typename Fault>
    ResultCode ReadModuleRelative(const DeviceTableEntry* table, const char16_t* text,
                                  std::size_t p, std::size_t start, bool checked,
                                  Fault fault) noexcept {
        if (text[p] != u'\\') {
            while (IsBlank(text[p])) {
                ++p;
            }
            return text[p] == u'\0' ? fault(kLibraryNumberFault) : kNotCommon;
        }
        ++p;
        std::size_t length = 0;
        const DeviceTableEntry* module = devlib::FindRowByMnemonic<true>(table, text + p, &length);
        if (module == nullptr) {
            return kNotCommon;
        }
        p = SkipWhiteSpace(text, p + length);
        // The module device's number ends at the NUL, a point or a blank; its decimal digits
        // count in its own radix, as the sub-parser reads them.
        const std::uint32_t radix = module->Radix;
        const std::size_t digits = p;
        for (;; ++p) {
            const char16_t c = ToUpperAscii(text[p]);
            if (IsDecimalDigit(c)) {
                subNumber_ = subNumber_ * radix + static_cast<std::uint64_t>(c - u'0');
            } else if (c >= u'A' && c <= u'F' && radix == 16) {
                subNumber_ = subNumber_ * 16 + static_cast<std::uint64_t>(c - u'A' + 10);
            } else if (c == u'\0' || c == u'.' || IsBlank(c)) {
                break;
            } else {
                return kNotCommon;
            }
        }
        if (p == digits) {
            return kNotCommon;
        }
        if (text[p] == u'.' && !ReadBitPart(text, p)) {
            return kNotCommon;
        }
        while (IsBlank(text[p])) {
            ++p;
        }
        if (text[p] != u'\0') {
            return kNotCommon;
        }
        if (start + p >= bound_) {
            return beyond_;
        }
        // The module number picks the module device's range; out of both ranges of the prefix
        // (admitted only without range check) the prefix's own first range gives the count.
        const devlib::ModuleRange range =
            devlib::SelectModuleRange(*row_, number_, *module, subNumber_);
        if (!range.accepted && checked) {
            return kNotCommon;
        }
        pointCount_ = range.prefixInRange ? range.pointCount : row_->Max1 + 1;
        module_ = module;
        if (!bitDesignation_) {
            kind_ = module->Kind;
        }
        return kOk;
    }

    // WriteOutputs of a module-relative designation, as DesignationParser writes them.
    void WriteModuleRelativeOutputs(Edevcode* out, CString* name, std::uint16_t* kind,
                                    std::uint32_t* radix, std::uint64_t* pointCount) const {
        const auto moduleNumber = static_cast<std::uint32_t>(number_);
        if (name != nullptr) {
            char16_t text[2 * devlib::kNameSlots + devlib::kMaxNumberText + 1];
            char16_t* end = devlib::CopyName(text, *row_);
            if (row_->Code != 0 && row_->Code != module_->Code) {
                end = devlib::WriteNumber(end, moduleNumber, row_->Radix, true);
                *end++ = u'\\';
                end = devlib::CopyName(end, *module_);
            }
            *name = std::u16string_view(text, static_cast<std::size_t>(end - text));
        }
        if (out != nullptr) {
            Edevcode record{};
            record.DeviceCode = module_->Code;
            record.ExtensionCode = row_->Code;
            record.Number = static_cast<std::uint32_t>(subNumber_);
            record.ExtensionNumber = moduleNumber;
            if (bitDesignation_) {
                record.ModifierFlags = kBitDesignationFlag;
                record.ModifierValues = bit_;
            }
            *out = record;
        }
        if (kind != nullptr) {
            *kind = kind_;
        }
        if (radix != nullptr) {
            *radix = module_->Radix;
        }
        if (pointCount != nullptr) {
            *pointCount = pointCount_;
        }
    }

    // At the point: DesignationParser::ReadBitPart where it succeeds; p is left after the
    // bit number.
    bool ReadBitPart(const char16_t* text, std::size_t& p) noexcept {
        if (row_->BitDesignation != 1 || digitCount_ != 0) {
            return false;
        }
        p = SkipWhiteSpace(text, p + 1);
        const std::size_t digits = p;
        std::uint32_t bit = 0;
        for (int value; bit <= 63 && (value = HexValueOfAnyCase(text[p])) >= 0; ++p) {
            bit = bit * 16 + static_cast<std::uint32_t>(value);
        }
        if (p == digits || bit > 15) {
            return false;
        }
        bitDesignation_ = true;
        bit_ = static_cast<std::uint16_t>(bit);
        kind_ = kKindBit;
        return true;
    }

    // DesignationParser::CheckComplete for a digit designation: only a bit device takes one,
    // and its kind follows from the digit count.
    bool TakeDigitKind() noexcept {
        if (kind_ != kKindBit) {
            return false;
        }
        kind_ = digitCount_ <= 4   ? kKindWord
                : digitCount_ <= 8 ? kKindDigits5To8
                                   : kKindDigits9To16;
        return true;
    }

    // DesignationParser::CheckRange for a device that is no module prefix.
    bool InRange(bool checked) noexcept {
        const DeviceTableEntry& row = *row_;
        if (InFirstRange(row, number_)) {
            pointCount_ = row.Max1 + 1;
        } else if (HasSecondRange(row) && InSecondRange(row, number_)) {
            pointCount_ = row.Max2 + 1;
        } else if (checked) {
            return false;
        } else {
            pointCount_ = row.Max1 + 1;
        }
        return true;
    }

    const DeviceTableEntry* row_ = nullptr;
    const DeviceTableEntry* module_ = nullptr; // a module-relative designation's module device
    std::uint64_t number_ = 0;                 // the module number after a module prefix
    std::uint64_t subNumber_ = 0;              // the module device's number
    std::uint64_t pointCount_ = 0;
    std::uint16_t kind_ = 0;
    bool bitDesignation_ = false;
    std::uint16_t bit_ = 0;
    std::uint32_t digitCount_ = 0; // 0: no digit designation
};

ResultCode ParseInGeneral(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                          std::int32_t rangeCheck, const DeviceTableEntry* const* table,
                          Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                          std::uint64_t* pointCount);

// The reading of TextToEdevcode: the shortcuts, then the general parser. A text of bound
// characters or more answers beyond, as CommonDesignation says; with kNotCommon such a text
// is read from a heap copy.
template <std::size_t bound, ResultCode beyond>
ResultCode ReadDesignation(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                           std::int32_t rangeCheck, Edevcode* out, CString* name,
                           std::uint16_t* kind, std::uint32_t* radix, std::uint64_t* pointCount) {
    if (text == nullptr || text[0] == u'\0') {
        return kLibraryTextFault;
    }
    const auto inGeneral = [&](const DeviceTableEntry* const* table) {
        if (beyond != kNotCommon && !IsShorterThan(text, bound)) {
            return beyond;
        }
        return ParseInGeneral(library, text, rangeCheck, table, out, name, kind, radix, pointCount);
    };
    // The table is fetched here, once, for both readings; a digit designation's count comes
    // before it, as in the general parser.
    std::size_t start = 0;
    while (IsSpace(text[start])) {
        ++start;
    }
    const bool checked = rangeCheck == kRangeCheckOn;
    CommonDesignation<bound, beyond> common;
    if (ToUpperAscii(text[start]) == u'K') {
        // The digit count is read on locals only where the library says ParseDigitDesignation
        // is the base's; otherwise the general parser calls the library's own.
        if (!library.DigitCountReadAsBase()) {
            return inGeneral(nullptr);
        }
        std::size_t mnemonic = 0;
        if (const ResultCode r = common.ReadDigitCount(text, start, checked, mnemonic); r != kOk) {
            return r != kNotCommon ? r : inGeneral(nullptr);
        }
        start = mnemonic;
    }
    const DeviceTableEntry* table = library.GetDeviceTable();
    const ResultCode r = common.Read(library, table, text + start, start, checked);
    if (r == kOk) {
        common.WriteOutputs(out, name, kind, radix, pointCount);
        return kOk;
    }
    if (r != kNotCommon) {
        return r;
    }
    return inGeneral(&table);
}

} // namespace

std::uint32_t QVCGGeneratorLibraryPKBase::TextToEdevcode(const char16_t* text,
                                                         std::int32_t rangeCheck, Edevcode* out,
                                                         CString* name, std::uint16_t* kind,
                                                         std::uint32_t* radix,
                                                         std::uint64_t* pointCount) {
    return ReadDesignation<kStackCopyLength, kNotCommon>(*this, text, rangeCheck, out, name, kind,
                                                         radix, pointCount);
}

std::uint32_t QVCGGeneratorLibraryPKBase::TextToEdevcodeShorterThan(
    std::size_t limit, const char16_t* text, std::int32_t rangeCheck, Edevcode* out, CString* name,
    std::uint16_t* kind, std::uint32_t* radix, std::uint64_t* pointCount) {
    if (text != nullptr && !IsShorterThan(text, limit)) {
        return kLibraryTextFault;
    }
    return TextToEdevcode(text, rangeCheck, out, name, kind, radix, pointCount);
}

// The built-in library's own TextToEdevcode is the base's, so the CPU kinds' limit of
// designations can be kept while reading instead of in a separate scan.
std::uint32_t QVCGGeneratorLibraryPKHVP::TextToEdevcodeShorterThan(
    std::size_t limit, const char16_t* text, std::int32_t rangeCheck, Edevcode* out, CString* name,
    std::uint16_t* kind, std::uint32_t* radix, std::uint64_t* pointCount) {
    if (limit != kDesignationLimit) {
        return QVCGGeneratorLibraryPKBase::TextToEdevcodeShorterThan(limit, text, rangeCheck, out,
                                                                     name, kind, radix, pointCount);
    }
    return ReadDesignation<kDesignationLimit, kLibraryTextFault>(*this, text, rangeCheck, out, name,
                                                                 kind, radix, pointCount);
}

namespace {

// The general reading of a designation; table, when not null, points to the table already
// fetched for this call.
ResultCode ParseInGeneral(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                          std::int32_t rangeCheck, const DeviceTableEntry* const* table,
                          Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                          std::uint64_t* pointCount) {
    DesignationParser parser(library, text, rangeCheck, /*upperCased=*/false);
    if (table != nullptr) {
        parser.UseFetchedTable(*table);
    }
    const ResultCode r = parser.Run();
    if (!parser.IsTooLongInPlace()) {
        if (r != kOk) {
            return r;
        }
        parser.WriteOutputs(out, name, kind, radix, pointCount);
        return kOk;
    }
    // A long text is parsed again, from its upper-cased heap copy.
    HeapCopy copy;
    if (!copy.Make(text)) {
        return kGeneratorNoMemory;
    }
    DesignationParser again(library, copy.Data(), rangeCheck, /*upperCased=*/true);
    again.TakeTableFrom(parser);
    if (const ResultCode r2 = again.Run(); r2 != kOk) {
        return r2;
    }
    again.WriteOutputs(out, name, kind, radix, pointCount);
    return kOk;
}

} // namespace

std::uint32_t ReadDesignationInGeneral(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                                       std::int32_t rangeCheck, Edevcode* out, CString* name,
                                       std::uint16_t* kind, std::uint32_t* radix,
                                       std::uint64_t* pointCount) {
    if (text == nullptr || text[0] == u'\0') {
        return kLibraryTextFault;
    }
    return ParseInGeneral(library, text, rangeCheck, nullptr, out, name, kind, radix, pointCount);
}

// Text after the K: optional white space, then 1-8 decimal digits (1-16 without range check).
std::uint32_t QVCGGeneratorLibraryPKBase::ParseDigitDesignation(const char16_t* text,
                                                                std::int32_t rangeCheck,
                                                                std::uint32_t* digitCount,
                                                                Edevcode* record,
                                                                std::uint32_t* consumed) {
    if (text == nullptr || text[0] == u'\0') {
        return kLibraryNumberFault;
    }
    if (record == nullptr) {
        return kLibraryTextFault;
    }
    std::uint32_t i = 0;
    while (IsWhiteSpace(text[i])) {
        ++i;
    }
    std::uint64_t count = 0;
    bool digitSeen = false;
    // Stopping above 16 keeps the value small; such a count is refused below anyway.
    while (count <= 16 && IsDecimalDigit(text[i])) {
        count = count * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        digitSeen = true;
        ++i;
    }
    const std::uint64_t limit = rangeCheck == kRangeCheckOn ? 8 : 16;
    if (!digitSeen || count < 1 || count > limit) {
        return kLibraryNumberFault;
    }
    record->ModifierFlags =
        static_cast<std::uint16_t>((record->ModifierFlags & ~0x0030u) | kDigitDesignationFlag);
    record->ModifierValues =
        static_cast<std::uint16_t>((record->ModifierValues & ~0x03C0u) | ((count - 1) << 6));
    if (digitCount != nullptr) {
        *digitCount = static_cast<std::uint32_t>(count);
    }
    if (consumed != nullptr) {
        *consumed = i;
    }
    return kOk;
}

std::uint32_t QVCGGeneratorLibraryPKBase::TextToDevcode(const char16_t* text,
                                                        std::int32_t rangeCheck, Devcode* out,
                                                        CString* name, std::uint16_t* kind,
                                                        std::uint32_t* radix,
                                                        std::uint64_t* pointCount) {
    // A null Devcode is a caller's fault; refusing it keeps the parse from running for nothing.
    if (out == nullptr) {
        return kLibraryTextFault;
    }
    Edevcode record{};
    if (const ResultCode r =
            TextToEdevcode(text, rangeCheck, &record, name, kind, radix, pointCount);
        r != kOk) {
        return r;
    }
    // The other outputs are already written: a Devcode cannot carry modifiers.
    if (record.ModifierFlags != 0 || record.ModifierValues != 0) {
        return kLibraryNumberFault;
    }
    out->DeviceCode = record.DeviceCode;
    out->ExtensionCode = record.ExtensionCode;
    out->Number = record.Number;
    out->ExtensionNumber = record.ExtensionNumber;
    return kOk;
}

} // namespace qvcpu
