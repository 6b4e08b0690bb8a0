// devlib/text_parser.cpp - the device text parser: designation text to an Edevcode.
//
// Case does not matter and the caller's text is never changed; the outputs are written only
// when the parse succeeds.

#include "devlib/designation_steps.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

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

// Writes value to out unless out is null.
template <class T>
void WriteIfWanted(T* out, const T& value) noexcept {
    if (out != nullptr) {
        *out = value;
    }
}

// The name of the device of row; for a module-relative record (ExtensionCode neither 0 nor
// DeviceCode) followed by the module number (a "0" before a leading A-F), a backslash and
// the module device's name. False when the name's manager cannot allocate, the name then
// unchanged. Takes the record's fields by value, so that the record itself can stay in
// registers.
bool WriteName(const DeviceTableEntry& row, std::uint8_t deviceCode, std::uint8_t extensionCode,
               std::uint32_t moduleNumber, std::u16string_view moduleName, CString& name) {
    char16_t text[2 * devlib::kNameSlots + devlib::kMaxNumberText + 1];
    char16_t* end = devlib::CopyName(text, row);
    if (extensionCode != 0 && extensionCode != deviceCode) {
        end = devlib::WriteNumber(end, moduleNumber, row.Radix, true);
        *end++ = u'\\';
        end = devlib::CopyView(end, moduleName);
    }
    return name.Set(std::u16string_view(text, static_cast<std::size_t>(end - text)));
}

// One parse of one designation, over a cursor on text. The library is reached through its
// operations, so a derived library's tables and sub-parsers take part. Without reported the
// report is null and every step's note of it folds away.
template <bool reported>
class DesignationParser {
public:
    // text is NUL-terminated; when it has kInPlaceLength characters or more it is upper-cased.
    // report, when not null, receives where the parse stopped. record starts zero; the
    // sub-parsers write into it.
    DesignationParser(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                      std::int32_t rangeCheck, ParseReport* report, Edevcode& record) noexcept
        : library_(library), cursor_(text), rangeCheck_(rangeCheck),
          report_(reported ? report : nullptr), record_(record) {}

    // Reads the whole designation; 0 or the first fault found.
    ResultCode Run() {
        cursor_.Skip(IsSpace); // U+0020 only: a tab there is a malformed text
        if (cursor_.Peek() == u'K') {
            if (const ResultCode r = ReadDigitDesignation(); r != kOk) {
                return r;
            }
        }
        mnemonicAt_ = cursor_.Position();
        if (const ResultCode r = ReadDevice(); r != kOk) {
            return r;
        }
        cursor_.SkipWhiteSpace();
        numberAt_ = cursor_.Position();
        if (const ResultCode r = ReadNumberAndParts(); r != kOk) {
            return r;
        }
        if (const ResultCode r = CheckRange(); r != kOk) {
            return r;
        }
        if (const ResultCode r = CheckComplete(); r != kOk) {
            return r;
        }
        return StopHere(kOk, ParseStep::kNone);
    }

    // Writes every non-null output; only after Run answered 0. The name is written first:
    // it is the only output that can fail (0x4000003, its manager cannot allocate), and then
    // nothing else is written.
    ResultCode WriteOutputs(Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
                            std::uint64_t* pointCount) const {
        const Edevcode record = Record();
        if (name != nullptr && !WriteName(*device_, record.DeviceCode, record.ExtensionCode,
                                          record.ExtensionNumber, moduleName_, *name)) {
            return kGeneratorNoMemory;
        }
        WriteIfWanted(out, record);
        WriteIfWanted(kind, kind_);
        WriteIfWanted(radix, radix_);
        WriteIfWanted(pointCount, pointCount_);
        return kOk;
    }

private:
    // code, noting in the report that step stopped the parse at the character at.
    ResultCode Stop(ResultCode code, ParseStep step, const char16_t* at) noexcept {
        if (report_ != nullptr) {
            *report_ = {cursor_.OffsetOf(at), step, device_, nullptr};
        }
        return code;
    }
    ResultCode StopHere(ResultCode code, ParseStep step) noexcept {
        return Stop(code, step, cursor_.Position());
    }

    // The record: what the sub-parsers and the bit part wrote (zeros where none ran),
    // completed with the device's code and number.
    Edevcode Record() const noexcept {
        Edevcode record = record_;
        if (!IsModulePrefix()) {
            record.DeviceCode = device_->Code;
            StoreNumber(record, number_);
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

    // The sub-parsers write their outputs into locals, copied in on success, so that the
    // state can stay in registers; only the record they write in place, since a copy of it
    // read whole right after their narrower stores would wait for those stores.

    // At a K: the library's sub-parser reads the digit count; the mnemonic follows at once.
    ResultCode ReadDigitDesignation() {
        char16_t buffer[kInPlaceLength];
        std::uint32_t count = 0;
        std::uint32_t consumed = 0;
        if (const ResultCode r = library_.ParseDigitDesignation(UpperCasedRest(buffer), rangeCheck_,
                                                                &count, &record_, &consumed);
            r != kOk) {
            return Stop(r, ParseStep::kDigitCount, cursor_.Position() + 1);
        }
        digitCount_ = count;
        cursor_.Advance(1 + consumed);
        return kOk;
    }

    // The mnemonic, looked up in the library's device table. A module prefix's DeviceCode,
    // kind and radix come from the module device after the backslash (ReadModulePart).
    ResultCode ReadDevice() {
        const DeviceTableEntry* table = library_.GetDeviceTable();
        if (table == nullptr || table[0].Name[0] == u'\0') {
            return StopHere(kLibraryTextFault, ParseStep::kMnemonic);
        }
        std::size_t length = 0;
        const devlib::FirstCharacterIndex* index = library_.DeviceTableIndex(table);
        device_ = index != nullptr
                      ? devlib::FindRowByIndex(table, *index, cursor_.Position(), &length)
                      : devlib::FindRowByMnemonic(table, cursor_.Position(), &length);
        if (device_ == nullptr) {
            // A mnemonic written alone is a number missing, not an unknown device.
            if (report_ != nullptr &&
                (device_ = devlib::FindRowNamed(table, cursor_.Position())) != nullptr) {
                cursor_.Advance(devlib::NameLength(*device_));
                return StopHere(kLibraryTextFault, ParseStep::kNoNumber);
            }
            return StopHere(kLibraryTextFault, ParseStep::kMnemonic);
        }
        cursor_.Advance(length);
        if (!IsModulePrefix()) {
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
                return StopHere(r, ParseStep::kNumberDigit);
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
                           : StopHere(kLibraryNumberFault, ParseStep::kTrailing);
            }
        }
    }

    // At the backslash: the library's sub-parser reads the module device and its number.
    ResultCode ReadModulePart() {
        if (!IsModulePrefix()) {
            return StopHere(kLibraryNumberFault, ParseStep::kModulePart);
        }
        char16_t buffer[kInPlaceLength];
        record_.ExtensionCode = device_->Code;
        std::u16string_view moduleName = moduleName_;
        std::uint16_t kind = kind_;
        std::uint32_t radix = radix_;
        std::uint64_t pointCount = pointCount_;
        std::uint32_t consumed = 0;
        if (const ResultCode r = library_.ParseModuleDevice(
                UpperCasedRest(buffer), device_, number_, rangeCheck_, &record_, &moduleName, &kind,
                &radix, &pointCount, &consumed);
            r != kOk) {
            return ModulePartRefused(r);
        }
        moduleName_ = moduleName;
        kind_ = kind;
        radix_ = radix;
        pointCount_ = pointCount;
        cursor_.Advance(1 + consumed);
        moduleDone_ = true;
        return kOk;
    }

    // The library's module part refused with code, at the backslash: when a report is
    // wanted, the shared reading of the module part names the step and where it stopped, as
    // long as it gives the library's own answer (a derived library may read otherwise).
    ResultCode ModulePartRefused(ResultCode code) noexcept {
        if (report_ == nullptr) {
            return code;
        }
        const char16_t* backslash = cursor_.Position();
        const DeviceTableEntry* table = library_.GetModuleDeviceTable();
        char16_t buffer[kInPlaceLength];
        const char16_t* rest = UpperCasedRest(buffer);
        if (table == nullptr || table[0].Name[0] == u'\0' || rest[0] == u'\0') {
            return Stop(code, ParseStep::kModulePart, backslash);
        }
        const devlib::ModulePartRead read =
            devlib::ReadModulePart(table, rest, *device_, number_, rangeCheck_);
        if (read.code != code) {
            return Stop(code, ParseStep::kModulePart, backslash);
        }
        Stop(code, read.step,
             read.step == ParseStep::kModuleRange ? backslash : backslash + 1 + read.at);
        report_->moduleRow = read.device;
        return code;
    }

    // At the point: the bit number ends the designation and makes the kind a bit's.
    ResultCode ReadBitPart() {
        if (device_->BitDesignation != 1 || digitCount_ != 0) {
            return StopHere(kLibraryTextFault, ParseStep::kBitPart);
        }
        const char16_t* point = cursor_.Position();
        cursor_.Advance();
        if (const ParseStep fault = devlib::ReadBitNumber(cursor_, bit_);
            fault != ParseStep::kNone) {
            // A bit number above F is named at its point; the others where they stopped.
            return Stop(kLibraryNumberFault, fault,
                        fault == ParseStep::kBitRange ? point : cursor_.Position());
        }
        bitDesignation_ = true;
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
            return Stop(kLibraryNumberFault, ParseStep::kRange, numberAt_);
        } else {
            pointCount_ = row.Max1 + 1;
        }
        return kOk;
    }

    ResultCode CheckComplete() noexcept {
        if (!digitSeen_) {
            // also U\G10: the module part's digits do not count
            return Stop(kLibraryNumberFault, ParseStep::kNoNumber, numberAt_);
        }
        if (IsModulePrefix() && !moduleDone_) {
            return StopHere(kLibraryNumberFault, ParseStep::kModulePart);
        }
        if (digitCount_ != 0) {
            if (kind_ != kKindBit) {
                return Stop(kLibraryTextFault, ParseStep::kDigitDevice, mnemonicAt_);
            }
            kind_ = devlib::DigitDesignationKind(digitCount_);
        }
        return kOk;
    }

    QVCGGeneratorLibraryPKBase& library_;
    Cursor cursor_;
    const std::int32_t rangeCheck_; // passed on unchanged to the sub-parsers
    ParseReport* const report_;
    const char16_t* mnemonicAt_ = nullptr;
    const char16_t* numberAt_ = nullptr;
    Edevcode& record_; // outside the state, as the sub-parsers take its address
    const DeviceTableEntry* device_ = nullptr;
    std::uint64_t number_ = 0;
    bool digitSeen_ = false;
    bool moduleDone_ = false;
    // The bit part waits here for Record(): set in record_ at once, it slows the conversions.
    bool bitDesignation_ = false;
    std::uint32_t bit_ = 0;
    std::uint32_t digitCount_ = 0; // 0: no digit designation
    std::uint16_t kind_ = 0;
    std::uint32_t radix_ = 0;
    std::uint64_t pointCount_ = 0;
    std::u16string_view moduleName_;
};

// The parse of text, which the caller has bounded, and its outputs.
template <bool reported>
[[gnu::always_inline]] inline ResultCode
ParseBounded(QVCGGeneratorLibraryPKBase& library, const char16_t* text, std::int32_t rangeCheck,
             Edevcode* out, CString* name, std::uint16_t* kind, std::uint32_t* radix,
             std::uint64_t* pointCount, ParseReport* report) {
    Edevcode record{};
    DesignationParser<reported> parser(library, text, rangeCheck, report, record);
    if (const ResultCode r = parser.Run(); r != kOk) {
        return r;
    }
    return parser.WriteOutputs(out, name, kind, radix, pointCount);
}

} // namespace

std::uint32_t ParseDesignation(QVCGGeneratorLibraryPKBase& library, const char16_t* text,
                               std::size_t limit, std::int32_t rangeCheck, Edevcode* out,
                               CString* name, std::uint16_t* kind, std::uint32_t* radix,
                               std::uint64_t* pointCount, ParseReport* report) {
    const auto refuse = [report](ResultCode code, std::size_t position, ParseStep step) {
        if (report != nullptr) {
            *report = {position, step, nullptr, nullptr};
        }
        return code;
    };
    if (text == nullptr || text[0] == u'\0') {
        return refuse(kLibraryTextFault, 0, ParseStep::kText);
    }
    // A long text is read from its upper-cased heap copy.
    std::unique_ptr<char16_t[]> copy;
    const std::size_t bound = std::min(limit, kInPlaceLength);
    if (LengthBelow(text, bound) == bound) {
        const std::size_t length =
            bound + (bound == limit ? 0 : LengthBelow(text + bound, limit - bound));
        if (length == limit) {
            return refuse(kLibraryTextFault, limit - 1, ParseStep::kText);
        }
        copy.reset(new (std::nothrow) char16_t[length + 1]);
        if (copy == nullptr) {
            return refuse(kGeneratorNoMemory, 0, ParseStep::kNone); // no step refused the text
        }
        CopyUpperCased(copy.get(), text);
        text = copy.get();
    }
    // The conversions, which ask for no report, parse without a trace of it.
    return report != nullptr ? ParseBounded<true>(library, text, rangeCheck, out, name, kind, radix,
                                                  pointCount, report)
                             : ParseBounded<false>(library, text, rangeCheck, out, name, kind,
                                                   radix, pointCount, nullptr);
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
    WriteIfWanted(digitCount, count);
    WriteIfWanted(consumed, static_cast<std::uint32_t>(cursor.Consumed()));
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
    std::memcpy(out, &record, sizeof(Devcode)); // a Devcode is an Edevcode's first bytes
    return kOk;
}

} // namespace qvcpu
