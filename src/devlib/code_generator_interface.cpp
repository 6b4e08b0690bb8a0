// devlib/code_generator_interface.cpp - the holder that opens the built-in library by CPU type.

#include "devlib/code_generator_interface.h"

#include <qvcpu/result_codes.h>

#include <cstring>
#include <new>

namespace qvcpu {
namespace {

// The built-in library serves the sixteen CPU types 0x1010 to 0x101F.
constexpr std::uint32_t kServedTypeMask = 0xFFF0;
constexpr std::uint32_t kServedTypeFamily = 0x1010;

constexpr std::int32_t RangeCheckFor(std::uint32_t options) noexcept {
    return (options & kOptionNoRangeCheck) != 0 ? 0 : kRangeCheckOn;
}

} // namespace

QVCodeGeneratorInterface::~QVCodeGeneratorInterface() {
    Close();
}

std::uint32_t QVCodeGeneratorInterface::Open(std::uint32_t cpuType, DeviceCheckEntry** /*entries*/,
                                             std::uint32_t /*count*/) {
    // A library opened for another type is dropped even when the new type is served too.
    if (cpuType != cpuType_) {
        Close();
    }
    if (!library_) {
        if ((cpuType & kServedTypeMask) != kServedTypeFamily) {
            return kCpuTypeNotServed; // the stored type stays that of the last good Open
        }
        library_.reset(new (std::nothrow) QVCGGeneratorLibraryPKHVP);
        if (!library_) {
            return kGeneratorNoMemory;
        }
    }
    cpuType_ = cpuType;
    return kOk;
}

std::uint32_t QVCodeGeneratorInterface::Close() {
    library_.reset();
    return kOk;
}

std::uint32_t QVCodeGeneratorInterface::ChangeTextToDevcode(const char16_t* text,
                                                            std::uint32_t options, Devcode* out,
                                                            ParseReport* report, Edevcode* parsed) {
    if (text == nullptr || out == nullptr) {
        return kHolderNullText;
    }
    if (!library_) {
        return kNoCodeGenerator;
    }
    Edevcode record{};
    // The library's TextToEdevcode is this parse: its class is final.
    const std::uint32_t r = ParseDesignation(*library_, text, kNoTextLimit, RangeCheckFor(options),
                                             &record, nullptr, nullptr, nullptr, nullptr, report);
    if (parsed != nullptr) {
        *parsed = record;
    }
    if (record.ModifierFlags != 0) {
        return kLibraryTextFault; // a Devcode cannot carry a digit or bit designation
    }
    // On a parse failure the record is still zero: the caller gets a zero Devcode and the
    // parser's code. A Devcode is an Edevcode's first bytes.
    std::memcpy(out, &record, sizeof(Devcode));
    return r;
}

std::uint32_t QVCodeGeneratorInterface::ChangeEdevToTextcode(const Edevcode* record,
                                                             std::uint32_t options,
                                                             char16_t* buffer) {
    if (record == nullptr || buffer == nullptr) {
        return kHolderNullRecord;
    }
    if (!library_) {
        return kNoCodeGenerator;
    }
    return library_->EdevToTextcode(record, RangeCheckFor(options), buffer);
}

} // namespace qvcpu
