// qvcpu/codegen_module.h - the contract an external code-generator module meets.
//
// A module is a dynamic library that exports the fifteen entry points below, undecorated,
// with C linkage; every one but ObjectNew takes ObjectNew's handle first, and every one
// returns a u32 result, 0 for success. Distinct CPU objects may call one module from
// different threads, so a module that keeps objects behind handles guards its table of them.
#pragma once

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <objbase.h>
#define QVCG_EXPORT extern "C" __declspec(dllexport)
#else
#include <cstdlib>
#define QVCG_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace qvcpu {

// An opaque handle that only the module that issued it understands.
using CodeGeneratorObject = std::uint32_t;

// The NOP request of ChangePToMcode: 24 bytes on a 32-bit target.
struct NopRequest {
    // Out: set by the module to task memory whose first 4 bytes are the NOP code word
    // (little-endian). The plug-in frees it with the task allocator in every case, so the
    // module allocates it with QvcgTaskMemAlloc or leaves it null.
    void* output;
    std::uint32_t two;         // always 2
    const std::uint8_t* input; // the two input bytes 0x02 0x02
    std::uint32_t zero[3];     // always zero
};
static_assert(sizeof(void*) != 4 || sizeof(NopRequest) == 24);

// One monitor descriptor of ChangeEDevListToMonitorSequence; the values are the module's.
struct MonitorDescriptor {
    std::uint32_t values[4];
};
static_assert(sizeof(MonitorDescriptor) == 16);

// Allocates task memory that the plug-in can release: the C runtime heap on Linux, the
// COM task allocator on Windows.
inline void* QvcgTaskMemAlloc(std::size_t bytes) noexcept {
#if defined(_WIN32)
    return ::CoTaskMemAlloc(bytes);
#else
    return std::malloc(bytes);
#endif
}

// The entry point names; the gate looks up the first two when it creates and deletes the
// module's object, and caches the other thirteen.
inline constexpr const char* kCodegenEntryPointNames[] = {
    "ObjectNew",
    "ObjectDelete",
    "Open",
    "Close",
    "SetParameterBlock",
    "ChangePToMcode",
    "ChangeTextToDevcode",
    "ChangeTextToEdevcode",
    "ChangeEdevToTextcode",
    "ChangeEDevListToMonitorSequence",
    "CheckDeviceKind",
    "CheckEDeviceKind",
    "CheckEDeviceKindDetail",
    "CheckEDeviceRange",
    "ReadEDeviceRange",
};
// The one entry point a module must export to be served: the gate makes the module's
// object with it and looks the others up when they are asked.
inline constexpr const char* kCodegenObjectNew = kCodegenEntryPointNames[0];
inline constexpr const char* kCodegenObjectDelete = kCodegenEntryPointNames[1];
// Index of the first cached entry point in kCodegenEntryPointNames.
inline constexpr std::size_t kCodegenFirstCachedEntryPoint = 2;

// The text buffer of ChangeTextToDevcode and ChangeTextToEdevcode: a designation of at
// most kDesignationBufferLength - 1 characters, NUL-terminated, the rest zero.
inline constexpr std::size_t kDesignationBufferLength = 100;
// The text buffer of ChangeEdevToTextcode, zero-filled: room for a designation of at most
// kRecordTextBufferLength - 1 characters and its NUL.
inline constexpr std::size_t kRecordTextBufferLength = 128;

// The option words the plug-in passes; what they select is the module's.
inline constexpr std::uint32_t kTextToDevcodeOptions = 7;
inline constexpr std::uint32_t kTextToEdevcodeOptions = 0x47;
inline constexpr std::uint32_t kEdevToTextcodeOptions = 7;

extern "C" {
// Returns the handle that all later calls to this module carry.
using QVCG_ObjectNew = CodeGeneratorObject (*)();
// Releases the object; the result is not looked at and the module is unloaded right after.
using QVCG_ObjectDelete = std::uint32_t (*)(CodeGeneratorObject object);
// Opens the object for a CPU type with the selected device check entries (null and 0 when
// none); the entries are valid only during the call. 0: opened.
using QVCG_Open = std::uint32_t (*)(CodeGeneratorObject object, std::uint32_t cpuType,
                                    DeviceCheckEntry** entries, std::uint32_t count);
// Result not looked at. At teardown Close reaches the selected object twice in a row; the
// second call must be harmless.
using QVCG_Close = std::uint32_t (*)(CodeGeneratorObject object);
// Hands over the selected entries of a parameter block (valid during the call only).
using QVCG_SetParameterBlock = std::uint32_t (*)(CodeGeneratorObject object,
                                                 DeviceCheckEntry** entries, std::uint32_t count);
// On 0, request->output points to task memory holding the NOP code word. value holds 0.
using QVCG_ChangePToMcode = std::uint32_t (*)(CodeGeneratorObject object, NopRequest* request,
                                              std::uint32_t* value);
// text: NUL-terminated in a zero-filled buffer of kDesignationBufferLength; options
// kTextToDevcodeOptions or kTextToEdevcodeOptions. On 0 the record is filled (all 16 bytes
// for an Edevcode).
using QVCG_ChangeTextToDevcode = std::uint32_t (*)(CodeGeneratorObject object, const char16_t* text,
                                                   std::uint32_t options, Devcode* out);
using QVCG_ChangeTextToEdevcode = std::uint32_t (*)(CodeGeneratorObject object,
                                                    const char16_t* text, std::uint32_t options,
                                                    Edevcode* out);
// text: a zero-filled buffer of kRecordTextBufferLength characters; options
// kEdevToTextcodeOptions. On 0 it holds the NUL-terminated designation text.
using QVCG_ChangeEdevToTextcode = std::uint32_t (*)(CodeGeneratorObject object,
                                                    const Edevcode* record, std::uint32_t options,
                                                    char16_t* text);
// descriptors: count descriptors, in/out; on 0 the plug-in hands their values back.
using QVCG_ChangeEDevListToMonitorSequence = std::uint32_t (*)(
    CodeGeneratorObject object, std::uint32_t word1, MonitorDescriptor* descriptors,
    std::uint32_t count, std::uint32_t word6, std::uint32_t word7);
// 0 with a non-zero kind: the device is accepted.
using QVCG_CheckDeviceKind = std::uint32_t (*)(CodeGeneratorObject object, const Devcode* record,
                                               std::uint32_t* kind);
// On 0: the device kind, 1 bit, 2-4 word, 5 (by device code), 6-7 double word, 8 64-bit.
using QVCG_CheckEDeviceKind = std::uint32_t (*)(CodeGeneratorObject object, const Edevcode* record,
                                                std::uint16_t* kind);
// On 0: the kind as above (up to 10) and a detail: 2 to 5 radix 10, 6 radix 16.
using QVCG_CheckEDeviceKindDetail = std::uint32_t (*)(CodeGeneratorObject object,
                                                      const Edevcode* record, std::uint16_t* kind,
                                                      std::uint16_t* detail);
// 0 with a flag other than 1: the number lies inside the device's range.
using QVCG_CheckEDeviceRange = std::uint32_t (*)(CodeGeneratorObject object, const Edevcode* record,
                                                 std::uint16_t* flag);
// kNoRangeKnown (qvcpu/result_codes.h): no count check; otherwise first and second bound
// the points.
using QVCG_ReadEDeviceRange = std::uint32_t (*)(CodeGeneratorObject object, const Edevcode* record,
                                                std::int64_t* first, std::int64_t* second);
} // extern "C"

} // namespace qvcpu
