// devlib/text_parser.cpp - the device text parser: designation text to an Edevcode.
//
// A designation is [K digits] mnemonic number, optionally followed by a backslash part
// (module prefixes only) and by a point and a hexadecimal bit number, with blanks allowed
// at the places the grammar names. Case does not matter; the caller's text is never changed.
// The parse writes its outputs only when it succeeds.

#include "devlib/designation_steps.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

namespace qvcpu {
namespace {

using devlib::Cursor;

// Texts of fewer characters than this are read in place, and a sub-parser gets an
// upper-cased copy of the rest in a buffer of this size on the stack. Longer texts are read
// from one upper-cased heap copy, whose rest a sub-parser gets in place.
constexpr std::size_t kInPlaceLength = 128;

// The number of characters of text when it has fewer than bound, else bound; reads no
// further.
std::size_t LengthBelow(const char16_t* text, std::size_t bound) noexcept {
    std::size_t length = 0;
    while (length < bound && text[length] != u'\0') {
        ++length;
    }
    return length;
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

// The name of the device of row: its Name; for a module-relative record (ExtensionCode
// neither 0 nor DeviceCode) followed by the module number (with a "0" before a leading A-F),
// a backslash and the module device's name. Takes the record's fields by value, so that the
// record itself can stay in registers.
void WriteName(const DeviceTableEntry& row, std::uint8_t deviceCode, std::uint8_t extensionCode,
               std::uint32_t moduleNumber, std::u16string_view moduleName, CString& name) {
    char16_t text[2 * devlib::kNameSlots + devlib::kMaxNumberText + 1];
    char16_t* end = devlib::CopyName(text, row);
    if (extensionCode != 0 && extensionCode != deviceCode) {
        end = devlib::WriteNumber(end, moduleNumber, row.Radix, true);
        *end++ = u'\\';
        end = devlib::CopyView(end, moduleName);
    }
    name = std::u16string_view(text, static_cast<std::size_t>(end - text));
}

// What a parse that reports its failure keeps besides: the failure, and where the mnemonic
// and the number began.
struct FailureReport {
    ParseReport failure;
    std::size_t mnemonicAt = 0;
    std::size_t numberAt = 0;
};
struct NoFailureReport {};

// One parse of one designation, over a cursor on text. The library is reached through its
// operations, so a derived library's tables and sub-parsers take part; over the built-in
// library's final class (the reporting parse) the calls are direct. With report,
// each refusal also notes its step and position; without, that costs nothing.
template <class Library, bool report>
class DesignationParser {
public:
    // text is NUL-terminated; when it has kInPlaceLength characters or more it is upper-cased.
    DesignationParser(Library& library, const char16_t* text, std::int32_t rangeCheck) noexcept
        : library_(library), cursor_(text), rangeCheck_(rangeCheck) {}

    // Reads the whole designation; 0 or the first fault found.
    ResultCode Run() {
        cursor_.SkipSpaces(); // a tab there is a malformed text
        if (cursor_.Peek() == u'K') {
            if (const ResultCode r = ReadDigitDesignation(); r != kOk) {
                return r;
            }
        }
        if constexpr (report) {
            report_.mnemonicAt = cursor_.Consumed();
        }
        if (const ResultCode r = ReadDevice(); r != kOk) {
            return r;
        }
        cursor_.SkipWhiteSpace();
        if constexpr (report) {
            report_.numberAt = cursor_.Consumed();
        }
        if (const ResultCode r = ReadNumberAndParts(); r != kOk) {
            return r;
        }
        if (const ResultCode r = CheckRange(); r != kOk) {
            return r;
        }
        return CheckComplete();
    }

    // Where and why Run stopped; only with report: the step that refused, or after success
    // the end and the row read.
    ParseReport Report() const noexcept requires report {
        if (report_.failure.step == ParseStep::kNone) {
            return {cursor_.Consumed(), ParseStep::kNone, device_};
        }
        return report_.failure;
    }

    // Writes every non-null output; only after Run answered 0. The name is assigned first:
    // it is the only output that can fail (bad_alloc), and then nothing else is written.
    void WriteOutputs(Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                      std::uint64_t* pointCount) const {
        const Edevcode record = Record();
        if (name != nullptr) {
            WriteName(*device_, record.DeviceCode, record.ExtensionCode, record.ExtensionNumber,
                      moduleName_, *name);
        }
        if (out != nullptr) {
            *out = record;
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
    // code, noting with report that step refused at position (an index into the text).
    ResultCode Fail(ResultCode code, ParseStep step, std::size_t position) noexcept {
        if constexpr (report) {
            report_.failure = {position, step, device_};
        }
        return code;
    }
    ResultCode FailHere(ResultCode code, ParseStep step) noexcept {
        return Fail(code, step, cursor_.Consumed());
    }

    // The record: what the sub-parsers wrote (zeros where none ran), completed with the
    // fields that no sub-parser reads.
    Edevcode Record() const noexcept {
        Edevcode record = record_;
        if (!IsModulePrefix()) {
            record.DeviceCode = device_->Code;
            devlib::StoreNumber(record, number_);
        }
        if (bitDesignation_) {
            devlib::SetBitDesignation(record, bit_);
        }
        return record;
    }

    bool IsModulePrefix() const noexcept { return device_->ModulePrefix == 1; }

    // The text after the cursor's character, upper-cased, for a sub-parser: in place when it
    // is upper case already, else copied into buffer. Only a text read in place can hold a
    // lower-case letter, and it fits a buffer of kInPlaceLength characters.
    const char16_t* UpperCasedRest(char16_t* buffer) const noexcept {
        const char16_t* rest = cursor_.Position() + 1;
        const char16_t* c = rest;
        while (*c != u'\0' && ToUpperAscii(*c) == *c) {
            ++c;
        }
        if (*c == u'\0') {
            return rest;
        }
        CopyUpperCased(buffer, rest);
        return buffer;
    }

    // The sub-parsers write into locals, copied in on success, so that the state can stay
    // in registers.

    // At a K: the library's sub-parser reads the digit count; the mnemonic follows at once.
    ResultCode ReadDigitDesignation() {
        char16_t buffer[kInPlaceLength];
        Edevcode record = record_;
        std::uint32_t count = digitCount_;
        std::uint32_t consumed = 0;
        if (const ResultCode r = library_.ParseDigitDesignation(UpperCasedRest(buffer), rangeCheck_,
                                                                &count, &record, &consumed);
            r != kOk) {
            return Fail(r, ParseStep::kDigitCount, cursor_.Consumed() + 1);
        }
        record_ = record;
        digitCount_ = count;
        cursor_.Advance(1 + consumed);
        digitDesignation_ = true;
        return kOk;
    }

    // The mnemonic, looked up in the library's device table. A module prefix's own code goes
    // to ExtensionCode; DeviceCode, kind and radix then come from the module device after the
    // backslash.
    ResultCode ReadDevice() {
        const DeviceTableEntry* table = library_.GetDeviceTable();
        if (table == nullptr || table[0].Name[0] == u'\0') {
            return FailHere(kLibraryTextFault, ParseStep::kMnemonic);
        }
        std::size_t length = 0;
        const devlib::FirstCharacterIndex* index = library_.DeviceTableIndex(table);
        device_ = index != nullptr
                      ? devlib::FindRowByIndex(table, *index, cursor_.Position(), &length)
                      : devlib::FindRowByMnemonic(table, cursor_.Position(), &length);
        if (device_ == nullptr) {
            if constexpr (report) {
                // A mnemonic written alone is a number missing, not an unknown device.
                device_ = devlib::FindRowNamed(table, cursor_.Position());
                if (device_ != nullptr) {
                    cursor_.Advance(devlib::NameLength(*device_));
                    return FailHere(kLibraryTextFault, ParseStep::kNoNumber);
                }
            }
            return FailHere(kLibraryTextFault, ParseStep::kMnemonic);
        }
        cursor_.Advance(length);
        if (IsModulePrefix()) {
            record_.ExtensionCode = device_->Code;
        } else {
            kind_ = device_->Kind;
            radix_ = device_->Radix;
        }
        return kOk;
    }

    // The device number (a module number for a prefix) and whatever may follow it: the end,
    // a module part (after which digits may go on), the bit part, or blanks to the end.
    ResultCode ReadNumberAndParts() {
        const std::uint32_t radix = device_->Radix; // read once from the packed row
        for (;;) {
            if (const ResultCode r = devlib::ReadDigits(cursor_, radix, number_, digitSeen_);
                r != kOk) {
                return FailHere(r, ParseStep::kNumberDigit);
            }
            switch (cursor_.Peek()) {
            case u'\0':
                return kOk;
            case u'\\':
                if (const ResultCode r = ReadModulePart(); r != kOk) {
                    return r;
                }
                continue; // where the module part stopped
            case u'.':
                return ReadBitPart();
            default:
                return cursor_.OnlyBlanksRemain()
                           ? kOk
                           : FailHere(kLibraryNumberFault, ParseStep::kTrailing);
            }
        }
    }

    // At the backslash: the library's sub-parser reads the module device and its number.
    ResultCode ReadModulePart() {
        if (!IsModulePrefix()) {
            return FailHere(kLibraryNumberFault, ParseStep::kModulePart);
        }
        char16_t buffer[kInPlaceLength];
        Edevcode record = record_;
        std::u16string_view moduleName = moduleName_;
        std::uint16_t kind = kind_;
        std::uint32_t radix = radix_;
        std::uint64_t pointCount = pointCount_;
        std::uint32_t consumed = 0;
        if (const ResultCode r = library_.ParseModuleDevice(
                UpperCasedRest(buffer), device_, number_, rangeCheck_, &record, &moduleName, &kind,
                &radix, &pointCount, &consumed);
            r != kOk) {
            return FailHere(r, ParseStep::kModulePart);
        }
        record_ = record;
        moduleName_ = moduleName;
        kind_ = kind;
        radix_ = radix;
        pointCount_ = pointCount;
        cursor_.Advance(1 + consumed);
        moduleDone_ = true;
        return kOk;
    }

    // At the point: the bit number ends the designation and makes the kind a bit's.
    ResultCode ReadBitPart() {
        if (device_->BitDesignation != 1 || digitDesignation_) {
            return FailHere(kLibraryTextFault, ParseStep::kBitPart);
        }
        const std::size_t point = cursor_.Consumed();
        cursor_.Advance();
        std::uint32_t bit = 0;
        if (const ResultCode r = devlib::ReadBitNumber(cursor_, bit); r != kOk) {
            return Fail(r, ParseStep::kBitPart, point);
        }
        bitDesignation_ = true;
        bit_ = bit;
        kind_ = kKindBit;
        return kOk;
    }

    // The number against the device's ranges, and the point count of the range it lies in. A
    // module prefix's point count comes from its module device unless its number lies
    // outside both ranges.
    ResultCode CheckRange() noexcept {
        const DeviceTableEntry& row = *device_;
        const bool prefix = IsModulePrefix();
        if (devlib::InFirstRange(row, number_)) {
            if (!prefix) {
                pointCount_ = row.Max1 + 1;
            }
        } else if (devlib::HasSecondRange(row) && devlib::InSecondRange(row, number_)) {
            if (!prefix) {
                pointCount_ = row.Max2 + 1;
            }
        } else if (rangeCheck_ == kRangeCheckOn) {
            return Fail(kLibraryNumberFault, ParseStep::kRange, NumberAt());
        } else {
            pointCount_ = row.Max1 + 1;
        }
        return kOk;
    }

    ResultCode CheckComplete() noexcept {
        if (!digitSeen_) {
            // also U\G10: the module part's digits do not count
            return Fail(kLibraryNumberFault, ParseStep::kNoNumber, NumberAt());
        }
        if (IsModulePrefix() && !moduleDone_) {
            return FailHere(kLibraryNumberFault, ParseStep::kModulePart);
        }
        if (digitDesignation_) {
            if (kind_ != kKindBit) {
                return Fail(kLibraryTextFault, ParseStep::kDigitDevice, MnemonicAt());
            }
            kind_ = devlib::DigitDesignationKind(digitCount_);
        }
        return kOk;
    }

    std::size_t NumberAt() const noexcept {
        if constexpr (report) {
            return report_.numberAt;
        }
        return 0;
    }
    std::size_t MnemonicAt() const noexcept {
        if constexpr (report) {
            return report_.mnemonicAt;
        }
        return 0;
    }

    Library& library_;
    Cursor cursor_;
    const std::int32_t rangeCheck_; // passed on unchanged to the sub-parsers
    Edevcode record_{};
    const DeviceTableEntry* device_ = nullptr;
    std::uint64_t number_ = 0;
    bool digitSeen_ = false;
    bool digitDesignation_ = false;
    bool moduleDone_ = false;
    bool bitDesignation_ = false;
    std::uint32_t bit_ = 0;
    std::uint32_t digitCount_ = 0;
    std::uint16_t kind_ = 0;
    std::uint32_t radix_ = 0;
    std::uint64_t pointCount_ = 0;
    std::u16string_view moduleName_;
    [[no_unique_address]] std::conditional_t<report, FailureReport, NoFailureReport> report_;
};

// ParseDesignation over library: every conversion parses over the base class, the
// reporting parse over the built-in library's final class. With report, *failure (not null)
// receives where the parse stopped.
template <class Library, bool report = false>
ResultCode ParseWith(Library& library, const char16_t* text, std::size_t limit,
                     std::int32_t rangeCheck, Edevcode* out, CString* name, std::uint16_t* kind,
                     std::uint32_t* radix, std::uint64_t* pointCount,
                     ParseReport* failure = nullptr) {
    if (text == nullptr || text[0] == u'\0') {
        if constexpr (report) {
            *failure = {0, ParseStep::kText, nullptr};
        }
        return kLibraryTextFault;
    }
    // A long text is read from its upper-cased heap copy.
    std::unique_ptr<char16_t[]> copy;
    const std::size_t bound = std::min(limit, kInPlaceLength);
    if (LengthBelow(text, bound) == bound) {
        const std::size_t rest = bound == limit ? 0 : LengthBelow(text + bound, limit - bound);
        if (bound + rest == limit) {
            if constexpr (report) {
                *failure = {limit - 1, ParseStep::kText, nullptr};
            }
            return kLibraryTextFault;
        }
        copy.reset(new (std::nothrow) char16_t[bound + rest + 1]);
        if (copy == nullptr) {
            if constexpr (report) {
                *failure = {0, ParseStep::kNone, nullptr}; // no step refused the text
            }
            return kGeneratorNoMemory;
        }
        CopyUpperCased(copy.get(), text);
        text = copy.get();
    }
    DesignationParser<Library, report> parser(library, text, rangeCheck);
    if (const ResultCode r = parser.Run(); r != kOk) {
        if constexpr (report) {
            *failure = parser.Report();
        }
        return r;
    }
    if constexpr (report) {
        *failure = parser.Report();
    }
    parser.WriteOutputs(out, name, kind, radix, pointCount);
    return kOk;
}

} // namespace

std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount) {
    return ParseWith(library, text, limit, rangeCheck, out, name, kind, radix, pointCount);
}
std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKHVP& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount, ParseReport* failure) {
    return ParseWith<QVCGGeneratorLibraryPKHVP, true>(library, text, limit, rangeCheck, out, name,
                                                      kind, radix, pointCount, failure);
}

void QVCGGeneratorLibraryPKBase::IndexDeviceTable(const DeviceTableEntry* table) noexcept {
    indexUsable_ = devlib::MakeIndex(table, index_);
    indexedTable_ = table;
}

std::uint32_t QVCGGeneratorLibraryPKBase::TextToEdevcode(const char16_t* text,
                                                         std::int32_t rangeCheck, Edevcode* out,
                                                         CString* name, std::uint16_t* kind,
                                                         std::uint32_t* radix,
                                                         std::uint64_t* pointCount) {
    return ParseDesignation(*this, text, kNoTextLimit, rangeCheck, out, name, kind, radix,
                            pointCount);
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
    Cursor cursor(text);
    std::uint32_t count = 0;
    if (const ResultCode r = devlib::ReadDigitCount(cursor, rangeCheck == kRangeCheckOn, count);
        r != kOk) {
        return r;
    }
    devlib::SetDigitDesignation(*record, count);
    if (digitCount != nullptr) {
        *digitCount = count;
    }
    if (consumed != nullptr) {
        *consumed = static_cast<std::uint32_t>(cursor.Consumed());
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
