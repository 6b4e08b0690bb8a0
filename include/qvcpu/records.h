// qvcpu/records.h - the records that the host and the plug-in exchange.
//
// Records without pointers are packed and little-endian. Records that hold a pointer or a
// CString use pointer-sized words: the host's layouts on a 32-bit target, the natural
// layout of the same fields on a 64-bit one.
#pragma once

#include <qvcpu/cstring.h>

#include <cstddef>
#include <cstdint>

namespace qvcpu {

#pragma pack(push, 1)

// A device-code record without modifiers: the first 10 bytes of an Edevcode.
struct Devcode {
    std::uint8_t DeviceCode;       // device code of the designated device
    std::uint8_t ExtensionCode;    // 0, the module-prefix code, or DeviceCode for a 64-bit number
    std::uint32_t Number;          // device number, low 32 bits
    std::uint32_t ExtensionNumber; // module number or high 32 bits of the number
};

// A device-code record with its modifiers.
struct Edevcode {
    std::uint8_t DeviceCode;
    std::uint8_t ExtensionCode;
    std::uint32_t Number;
    std::uint32_t ExtensionNumber;
    std::uint16_t ModifierFlags;  // bits 2-3 bit designation, bits 4-5 digit designation
    std::uint16_t ModifierValues; // bits 0-5 bit number, bits 6-9 digit count minus one
                                  // (accessors below the layout checks)
    std::uint8_t Reserved[2];     // copied unchanged wherever a record is copied
};

#pragma pack(pop)

static_assert(sizeof(Devcode) == 10);
static_assert(offsetof(Devcode, DeviceCode) == 0);
static_assert(offsetof(Devcode, ExtensionCode) == 1);
static_assert(offsetof(Devcode, Number) == 2);
static_assert(offsetof(Devcode, ExtensionNumber) == 6);
static_assert(sizeof(Edevcode) == 16);
static_assert(offsetof(Edevcode, DeviceCode) == 0);
static_assert(offsetof(Edevcode, ExtensionCode) == 1);
static_assert(offsetof(Edevcode, Number) == 2);
static_assert(offsetof(Edevcode, ExtensionNumber) == 6);
static_assert(offsetof(Edevcode, ModifierFlags) == 10);
static_assert(offsetof(Edevcode, ModifierValues) == 12);
static_assert(offsetof(Edevcode, Reserved) == 14);

// The modifier fields of an Edevcode. A designation field holds 0 (absent) or 1 (present);
// 2 and 3 are refused by every conversion.
inline constexpr std::uint16_t kBitDesignationField = 0x000C;   // ModifierFlags bits 2-3
inline constexpr std::uint16_t kDigitDesignationField = 0x0030; // ModifierFlags bits 4-5
inline constexpr std::uint16_t kBitDesignationFlag = 0x0004;    // bit field = 1
inline constexpr std::uint16_t kDigitDesignationFlag = 0x0010;  // digit field = 1
inline constexpr std::uint16_t kBitNumberField = 0x003F;        // ModifierValues bits 0-5
inline constexpr std::uint16_t kDigitCountField = 0x03C0;       // ModifierValues bits 6-9
inline constexpr unsigned kDigitCountShift = 6;

// The value (0-3) of a record's bit-designation field.
constexpr unsigned BitDesignationField(const Edevcode& record) noexcept {
    return (record.ModifierFlags & kBitDesignationField) >> 2;
}

// The value (0-3) of a record's digit-designation field.
constexpr unsigned DigitDesignationField(const Edevcode& record) noexcept {
    return (record.ModifierFlags & kDigitDesignationField) >> 4;
}

// The bit number (0-63) a bit designation holds.
constexpr unsigned BitNumber(const Edevcode& record) noexcept {
    return record.ModifierValues & kBitNumberField;
}

// The digit count (1-16) a digit designation holds: the field keeps the count minus one.
constexpr unsigned DigitCount(const Edevcode& record) noexcept {
    return ((record.ModifierValues & kDigitCountField) >> kDigitCountShift) + 1;
}

// Whether record holds a device number past 32 bits: its high half in ExtensionNumber, marked
// by ExtensionCode equal to DeviceCode.
constexpr bool WideNumber(const Edevcode& record) noexcept {
    return record.ExtensionCode == record.DeviceCode;
}

// The device number record holds, up to 64 bits.
constexpr std::uint64_t DeviceNumber(const Edevcode& record) noexcept {
    return WideNumber(record) ? std::uint64_t{record.ExtensionNumber} << 32 | record.Number
                              : record.Number;
}

// A device number into record: Number alone when it fits 32 bits, else its low half in
// Number, its high half in ExtensionNumber and ExtensionCode equal to DeviceCode as the mark.
constexpr void StoreNumber(Edevcode& record, std::uint64_t number) noexcept {
    record.Number = static_cast<std::uint32_t>(number);
    if (number > 0xFFFFFFFFu) {
        record.ExtensionCode = record.DeviceCode;
        record.ExtensionNumber = static_cast<std::uint32_t>(number >> 32);
    }
}

// Argument of DeviceConvert and DeviceConvertEX, owned by the caller. arguments points to
// at least six words; word 0 is not read, words 1 to 5 are pointers whose types the
// request kind selects:
//   kinds 0, 10: CString* text, Devcode* out,  int32_t* count, uint32_t* size, uint32_t* number
//   kinds 1, 11: CString* text, Edevcode* out, int32_t* count, uint32_t* size, uint32_t* number
//   kind 3:      CString* text out, Edevcode* in (words 3 to 5 not read)
struct DeviceConvertRequest {
    std::uint32_t kind;
    void** arguments;
};

// Argument of the four check conversions, owned by the host. Seven words on a 32-bit
// target; text and name are string objects held in the record itself.
struct DeviceCheckRecord {
    CString text;           // in: the designation (HVQ: optionally a lead number and a TAB first)
    std::int32_t count;     // in/out: points to check, -1 none; reduced on 0x1802005
    std::uint32_t extended; // in: 0 plain designation, else with its modifiers
    CString name;           // out, on success only: the device name
    std::uint32_t number;   // out: the device number as reported
    std::uint32_t size;     // out: 1 bit, 2 word, 3 double word, 4 64-bit
    std::uint32_t radix;    // out: 10 or 16
};

static_assert(offsetof(DeviceCheckRecord, text) == 0);
static_assert(offsetof(DeviceCheckRecord, count) == sizeof(void*));
static_assert(offsetof(DeviceCheckRecord, extended) == sizeof(void*) + 4);
static_assert(offsetof(DeviceCheckRecord, name) == sizeof(void*) + 8);
static_assert(offsetof(DeviceCheckRecord, number) == 2 * sizeof(void*) + 8);
static_assert(offsetof(DeviceCheckRecord, size) == 2 * sizeof(void*) + 12);
static_assert(offsetof(DeviceCheckRecord, radix) == 2 * sizeof(void*) + 16);
static_assert(sizeof(void*) != 4 || sizeof(DeviceCheckRecord) == 28, "seven 32-bit words");
static_assert(sizeof(void*) != 4 || sizeof(DeviceConvertRequest) == 8);
static_assert(offsetof(DeviceConvertRequest, arguments) == sizeof(void*) || sizeof(void*) == 4);

// The answer record of SetCpuData; the plug-in writes only the bytes of the key's answer.
struct CpuDataRecord {
    std::uint8_t bytes[32];
};
static_assert(sizeof(CpuDataRecord) == 32);

// The host's device check table: a u32 word count N, then N 16-bit words of
// DeviceCheckEntry records back to back.
struct DeviceCheckTable {
    std::uint32_t wordCount;
};
static_assert(sizeof(DeviceCheckTable) == 4);

// One entry of a device check table; it may start on any 16-bit word, so its 32-bit length
// is held as two 16-bit halves. The body of length - 3 words follows the device code.
struct DeviceCheckEntry {
    std::uint16_t lengthLow;  // length in 16-bit words, this header included: low half
    std::uint16_t lengthHigh; // high half; a length of 0 or 0xFFFFFFFF ends a list
    std::uint16_t deviceCode;
};
static_assert(sizeof(DeviceCheckEntry) == 6 && alignof(DeviceCheckEntry) == 2);

// The work device table: a header word and 128 entries of start number and size.
inline constexpr std::size_t kWorkDeviceTableWords = 257;
inline constexpr std::size_t kWorkDeviceTableBytes = kWorkDeviceTableWords * 4;
inline constexpr std::uint32_t kWorkDeviceEntries = 128;
inline constexpr std::uint8_t kWorkDeviceCode = 0x3F;

// Size codes: the access width of a converted device.
inline constexpr std::uint32_t kSizeBit = 1;
inline constexpr std::uint32_t kSizeWord = 2;
inline constexpr std::uint32_t kSizeDoubleWord = 3;
inline constexpr std::uint32_t kSizeQuadWord = 4;

// The points of one word: a bit device read in word access counts 16 points a word, and its
// number then starts on a 16-point boundary.
inline constexpr std::uint32_t kPointsPerWord = 16;

// A count of -1 asks for no point check.
inline constexpr std::int32_t kNoCountCheck = -1;

// How an HVQ record carries the lead number of its text (the integer before a TAB): the
// ExtensionCode values that take one, and what each becomes with one, ExtensionNumber then
// holding the lead number.
inline constexpr std::uint8_t kExtensionPlain = 0x00;
inline constexpr std::uint8_t kExtensionD3 = 0xD3;
inline constexpr std::uint8_t kExtensionLeadFromPlain = 0xD8;
inline constexpr std::uint8_t kExtensionLeadFromD3 = 0xDA;

// Whether a record's ExtensionCode says that it carries a lead number.
constexpr bool CarriesLeadNumber(std::uint8_t extensionCode) noexcept {
    return extensionCode == kExtensionLeadFromPlain || extensionCode == kExtensionLeadFromD3;
}

} // namespace qvcpu
