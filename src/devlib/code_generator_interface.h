// devlib/code_generator_interface.h - the holder that selects the built-in library.
//
// An HVP CPU object owns one holder. After an Open that failed there is no library, and
// every call that would use it answers 0x4000004 (no code generator) instead.
#pragma once

#include "devlib/generator_library.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvcpu {

// Option bit 0 of the conversion calls: no range check.
inline constexpr std::uint32_t kOptionNoRangeCheck = 0x1;

class QVCodeGeneratorInterface final {
public:
    QVCodeGeneratorInterface() noexcept = default;
    QVCodeGeneratorInterface(const QVCodeGeneratorInterface&) = delete;
    QVCodeGeneratorInterface& operator=(const QVCodeGeneratorInterface&) = delete;
    ~QVCodeGeneratorInterface();

    // Keeps the library when cpuType equals the stored type; otherwise drops it and, for a
    // served type, creates a new one. 0, 0x4072001 (type not served, stored type kept) or
    // 0x4000003 (no memory). entries and count are ignored by the built-in library.
    std::uint32_t Open(std::uint32_t cpuType, DeviceCheckEntry** entries, std::uint32_t count);
    // Releases the library; always 0.
    std::uint32_t Close();

    // Designation to a Devcode; options bit 0 switches the range check off. 0x4050004 for a
    // null text or output, 0x4052001 for a designation with modifiers (output untouched);
    // on a parse failure the output receives a zero Devcode and the parser's code. report and
    // parsed, when not null, receive where the parse stopped and the record it made.
    std::uint32_t ChangeTextToDevcode(const char16_t* text, std::uint32_t options, Devcode* out,
                                      ParseReport* report = nullptr, Edevcode* parsed = nullptr);
    // Record to text in buffer (at least 100 characters); 0x4053006 for a null argument.
    std::uint32_t ChangeEdevToTextcode(const Edevcode* record, std::uint32_t options,
                                       char16_t* buffer);

    // The library operations of the same name.
    virtual std::uint32_t TextToDevcode(const char16_t* text, std::int32_t rangeCheck, Devcode* out,
                                        CString* name, std::uint16_t* kind, std::uint32_t* radix,
                                        std::uint64_t* pointCount) {
        return library_
                   ? library_->TextToDevcode(text, rangeCheck, out, name, kind, radix, pointCount)
                   : kNoCodeGenerator;
    }
    virtual std::uint32_t TextToEdevcode(const char16_t* text, std::int32_t rangeCheck,
                                         Edevcode* out, CString* name, std::uint16_t* kind,
                                         std::uint32_t* radix, std::uint64_t* pointCount) {
        return library_
                   ? library_->TextToEdevcode(text, rangeCheck, out, name, kind, radix, pointCount)
                   : kNoCodeGenerator;
    }
    virtual std::uint32_t EdevToTextcode(const Edevcode* record, std::int32_t rangeCheck,
                                         char16_t* buffer) {
        return library_ ? library_->EdevToTextcode(record, rangeCheck, buffer) : kNoCodeGenerator;
    }

    // TextToEdevcode for a text of fewer than limit characters (ParseDesignation); report as
    // ParseDesignation's, left as it was without a library.
    std::uint32_t TextToEdevcodeShorterThan(std::size_t limit, const char16_t* text,
                                            std::int32_t rangeCheck, Edevcode* out, CString* name,
                                            std::uint16_t* kind, std::uint32_t* radix,
                                            std::uint64_t* pointCount,
                                            ParseReport* report = nullptr) {
        return library_ ? ParseDesignation(*library_, text, limit, rangeCheck, out, name, kind,
                                           radix, pointCount, report)
                        : kNoCodeGenerator;
    }

    std::uint32_t CpuType() const noexcept { return cpuType_; }
    bool HasLibrary() const noexcept { return library_ != nullptr; }

private:
    std::unique_ptr<QVCGGeneratorLibraryPKHVP> library_;
    std::uint32_t cpuType_ = 0;
};

} // namespace qvcpu
