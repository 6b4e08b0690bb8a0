// modules/reference/reference_module.cpp - the fifteen entry points of the reference module.
//
// Each object owns one extended library; objects live behind handles in a table that
// distinct CPU objects may use from different threads. No exception leaves an entry point:
// memory exhaustion answers 0x4000003.
#include "reference_library.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace qvcpu::reference {
namespace {

// Option bit 0 of the conversions switches the range check off.
constexpr std::uint32_t kOptionNoRangeCheck = 0x1;

struct ReferenceObject {
    QVCGGeneratorLibraryReference library;
    std::uint32_t cpuType = 0; // of the last Open; conversions do not depend on it
    bool open = false;
};

// Live objects behind their handles, at most kSlots at once. Finding the object of a
// handle takes no lock, so conversions on distinct objects do not wait for each other;
// ObjectNew and ObjectDelete change the slots under the mutex. Handles count up, skipping
// 0, and a handle lives in slot handle % kSlots, which holds it while its object lives: a
// handle that was never issued or whose object was deleted finds nothing until the count
// wraps.
class ObjectTable {
public:
    ~ObjectTable() {
        for (Slot& slot : slots) {
            delete slot.object.load(std::memory_order_relaxed);
        }
    }

    // The new object's handle, or 0 when every slot is taken.
    CodeGeneratorObject Add(std::unique_ptr<ReferenceObject> object) {
        std::lock_guard lock(mutex);
        // kSlots + 1 handles in a row reach every slot, 0 skipped.
        for (std::size_t tries = 0; tries <= kSlots; ++tries) {
            const CodeGeneratorObject handle = ++last;
            Slot& slot = slots[handle % kSlots];
            if (handle != 0 && slot.handle.load(std::memory_order_relaxed) == 0) {
                slot.object.store(object.release(), std::memory_order_relaxed);
                // Publishes the object: a Find that reads the handle sees it made.
                slot.handle.store(handle, std::memory_order_release);
                return handle;
            }
        }
        return 0;
    }
    // The object, or null for a handle that is not alive. The caller uses it without the
    // lock: one object is used by one thread at a time, and not while it is deleted.
    ReferenceObject* Find(CodeGeneratorObject handle) noexcept {
        const Slot& slot = slots[handle % kSlots];
        if (handle == 0 || slot.handle.load(std::memory_order_acquire) != handle) {
            return nullptr;
        }
        return slot.object.load(std::memory_order_relaxed);
    }
    // Deletes the object of handle, outside the lock; false when handle is not alive.
    bool Remove(CodeGeneratorObject handle) {
        std::unique_ptr<ReferenceObject> object; // deleted after the lock is released
        std::lock_guard lock(mutex);
        Slot& slot = slots[handle % kSlots];
        if (handle == 0 || slot.handle.load(std::memory_order_relaxed) != handle) {
            return false;
        }
        slot.handle.store(0, std::memory_order_release);
        object.reset(slot.object.exchange(nullptr, std::memory_order_relaxed));
        return true;
    }

private:
    struct Slot {
        std::atomic<CodeGeneratorObject> handle{0}; // 0: free
        std::atomic<ReferenceObject*> object{nullptr};
    };
    // A power of two, so that the count wraps onto the same slots; room for thousands of
    // CPU objects with three module objects each.
    static constexpr std::size_t kSlots = std::size_t{1} << 14;

    std::mutex mutex;
    std::array<Slot, kSlots> slots{};
    CodeGeneratorObject last = 0; // the last handle issued
};

// Not constinit: std::mutex has no constant constructor with every thread model (mingw's
// posix one), and the table is made when the module is loaded, before any entry point runs.
ObjectTable gObjects;

std::int32_t RangeCheckOf(std::uint32_t options) {
    return (options & kOptionNoRangeCheck) != 0 ? 0 : kRangeCheckOn;
}

// Runs body with the object of handle when the arguments it needs are given; an unknown
// handle or a missing argument is an argument fault.
template <typename Body>
std::uint32_t WithObject(CodeGeneratorObject handle, bool given, Body body) noexcept {
    try {
        ReferenceObject* object = gObjects.Find(handle);
        return object != nullptr && given ? body(*object) : kLibraryTextFault;
    } catch (...) {
        return kGeneratorNoMemory; // std::bad_alloc is all the library throws
    }
}

} // namespace
} // namespace qvcpu::reference

using namespace qvcpu;
using namespace qvcpu::reference;

QVCG_EXPORT CodeGeneratorObject ObjectNew() {
    try {
        return gObjects.Add(std::make_unique<ReferenceObject>());
    } catch (...) {
        return 0;
    }
}

QVCG_EXPORT std::uint32_t ObjectDelete(CodeGeneratorObject object) {
    try {
        return gObjects.Remove(object) ? kOk : kLibraryTextFault;
    } catch (...) {
        return kLibraryTextFault; // the mutex could not be locked
    }
}

QVCG_EXPORT std::uint32_t Open(CodeGeneratorObject object, std::uint32_t cpuType,
                               DeviceCheckEntry**, std::uint32_t) {
    return WithObject(object, true, [cpuType](ReferenceObject& o) {
        o.cpuType = cpuType;
        o.open = true;
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t Close(CodeGeneratorObject object) {
    return WithObject(object, true, [](ReferenceObject& o) {
        o.open = false; // a second Close finds it closed and does the same
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t SetParameterBlock(CodeGeneratorObject object, DeviceCheckEntry**,
                                            std::uint32_t) {
    return WithObject(object, true, [](ReferenceObject&) { return kOk; });
}

QVCG_EXPORT std::uint32_t ChangePToMcode(CodeGeneratorObject object, NopRequest* request,
                                         std::uint32_t* value) {
    const bool wellFormed = request != nullptr && value != nullptr && request->two == 2 &&
                            request->input != nullptr && request->input[0] == 2 &&
                            request->input[1] == 2;
    return WithObject(object, wellFormed, [request](ReferenceObject&) -> std::uint32_t {
        auto* word = static_cast<std::uint8_t*>(QvcgTaskMemAlloc(4));
        if (word == nullptr) {
            return kGeneratorNoMemory;
        }
        for (int byte = 0; byte < 4; ++byte) {
            word[byte] = static_cast<std::uint8_t>(kNopCodeWord >> (8 * byte));
        }
        request->output = word;
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t ChangeTextToDevcode(CodeGeneratorObject object, const char16_t* text,
                                              std::uint32_t options, Devcode* out) {
    return WithObject(object, text != nullptr, [=](ReferenceObject& o) {
        return o.library.TextToDevcode(text, RangeCheckOf(options), out, nullptr, nullptr, nullptr,
                                       nullptr);
    });
}

QVCG_EXPORT std::uint32_t ChangeTextToEdevcode(CodeGeneratorObject object, const char16_t* text,
                                               std::uint32_t options, Edevcode* out) {
    return WithObject(object, text != nullptr && out != nullptr, [=](ReferenceObject& o) {
        return o.library.TextToEdevcode(text, RangeCheckOf(options), out, nullptr, nullptr, nullptr,
                                        nullptr);
    });
}

QVCG_EXPORT std::uint32_t ChangeEdevToTextcode(CodeGeneratorObject object, const Edevcode* record,
                                               std::uint32_t options, char16_t* text) {
    return WithObject(object, record != nullptr && text != nullptr, [=](ReferenceObject& o) {
        return o.library.EdevToTextcode(record, RangeCheckOf(options), text);
    });
}

QVCG_EXPORT std::uint32_t ChangeEDevListToMonitorSequence(CodeGeneratorObject object,
                                                          std::uint32_t word1,
                                                          MonitorDescriptor* descriptors,
                                                          std::uint32_t count, std::uint32_t word6,
                                                          std::uint32_t word7) {
    return WithObject(object, descriptors != nullptr && count != 0, [=](ReferenceObject&) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t* v = descriptors[i].values;
            v[0] += word1;
            v[1] += word6;
            v[2] += word7;
            v[3] = ~v[3];
        }
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKindDetail(CodeGeneratorObject object, const Edevcode* record,
                                                 std::uint16_t* kind, std::uint16_t* detail) {
    const bool given = record != nullptr && kind != nullptr && detail != nullptr;
    return WithObject(object, given,
                      [=](ReferenceObject&) { return DeviceKindFind(*record, kind, detail); });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKind(CodeGeneratorObject object, const Edevcode* record,
                                           std::uint16_t* kind) {
    return WithObject(object, record != nullptr && kind != nullptr,
                      [=](ReferenceObject&) { return DeviceKindFind(*record, kind, nullptr); });
}

// The kind of the device that the record's codes name.
QVCG_EXPORT std::uint32_t CheckDeviceKind(CodeGeneratorObject object, const Devcode* record,
                                          std::uint32_t* kind) {
    if (record == nullptr || kind == nullptr) {
        return kLibraryTextFault;
    }
    Edevcode full{};
    full.DeviceCode = record->DeviceCode;
    full.ExtensionCode = record->ExtensionCode;
    std::uint16_t found = 0;
    const std::uint32_t result = CheckEDeviceKind(object, &full, &found);
    if (result == kOk) {
        *kind = found;
    }
    return result;
}

// In range exactly when the range-checking formatter accepts the record.
QVCG_EXPORT std::uint32_t CheckEDeviceRange(CodeGeneratorObject object, const Edevcode* record,
                                            std::uint16_t* flag) {
    const bool given = record != nullptr && flag != nullptr;
    return WithObject(object, given, [=](ReferenceObject&) -> std::uint32_t {
        const std::uint32_t result = RecordRangeCheck(*record);
        if (result != kOk && result != kLibraryNumberFault) {
            return result;
        }
        *flag = result == kOk ? 0 : 1;
        return kOk;
    });
}

// The point count is the parser's for the record's own designation.
QVCG_EXPORT std::uint32_t ReadEDeviceRange(CodeGeneratorObject object, const Edevcode* record,
                                           std::int64_t* first, std::int64_t* second) {
    const bool given = record != nullptr && first != nullptr && second != nullptr;
    return WithObject(object, given, [=](ReferenceObject&) -> std::uint32_t {
        std::uint64_t points = 0;
        if (const std::uint32_t result = RecordPointCount(*record, &points); result != kOk) {
            return result;
        }
        *first = static_cast<std::int64_t>(points);
        *second = 0;
        return kOk;
    });
}
