// modules/reference/reference_module.cpp - the fifteen entry points of the reference module.
//
// Each object owns one extended library; objects live behind handles in a table guarded by
// a mutex, since distinct CPU objects may call the module from different threads. No
// exception leaves an entry point: memory exhaustion answers 0x4000003.
#include "reference_library.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/result_codes.h>

#include <map>
#include <memory>
#include <mutex>

namespace qvcpu::reference {
namespace {

// Option bit 0 of the conversions switches the range check off.
constexpr std::uint32_t kOptionNoRangeCheck = 0x1;
// Large enough for any formatted designation (the formatter writes fewer than 100).
constexpr std::size_t kTextBufferUnits = 128;

struct ReferenceObject {
    QVCGGeneratorLibraryReference library;
    std::uint32_t cpuType = 0; // of the last Open; conversions do not depend on it
    bool open = false;
};

class ObjectTable {
public:
    CodeGeneratorObject Add(std::unique_ptr<ReferenceObject> object) {
        std::lock_guard lock(mutex);
        if (++lastHandle == 0) {
            ++lastHandle; // 0 is never a handle
        }
        objects[lastHandle] = std::move(object);
        return lastHandle;
    }
    // The object, or null for a handle this module did not issue. The caller uses it
    // without the lock: one object is used by one thread at a time.
    ReferenceObject* Find(CodeGeneratorObject handle) {
        std::lock_guard lock(mutex);
        const auto found = objects.find(handle);
        return found != objects.end() ? found->second.get() : nullptr;
    }
    bool Remove(CodeGeneratorObject handle) {
        std::lock_guard lock(mutex);
        return objects.erase(handle) != 0;
    }

private:
    std::mutex mutex;
    std::map<CodeGeneratorObject, std::unique_ptr<ReferenceObject>> objects;
    CodeGeneratorObject lastHandle = 0;
};

ObjectTable& Objects() {
    static ObjectTable table;
    return table;
}

std::int32_t RangeCheckOf(std::uint32_t options) {
    return (options & kOptionNoRangeCheck) != 0 ? 0 : kRangeCheckOn;
}

// Runs body with the object of handle; unknown handles are an argument fault.
template <typename Body>
std::uint32_t WithObject(CodeGeneratorObject handle, Body body) noexcept {
    try {
        ReferenceObject* object = Objects().Find(handle);
        return object != nullptr ? body(*object) : kLibraryTextFault;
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
        return Objects().Add(std::make_unique<ReferenceObject>());
    } catch (...) {
        return 0;
    }
}

QVCG_EXPORT std::uint32_t ObjectDelete(CodeGeneratorObject object) {
    return Objects().Remove(object) ? kOk : kLibraryTextFault;
}

QVCG_EXPORT std::uint32_t Open(CodeGeneratorObject object, std::uint32_t cpuType,
                               DeviceCheckEntry**, std::uint32_t) {
    return WithObject(object, [cpuType](ReferenceObject& o) {
        o.cpuType = cpuType;
        o.open = true;
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t Close(CodeGeneratorObject object) {
    return WithObject(object, [](ReferenceObject& o) {
        o.open = false; // a second Close finds it closed and does the same
        return kOk;
    });
}

QVCG_EXPORT std::uint32_t SetParameterBlock(CodeGeneratorObject object, DeviceCheckEntry**,
                                            std::uint32_t) {
    return WithObject(object, [](ReferenceObject&) { return kOk; });
}

QVCG_EXPORT std::uint32_t ChangePToMcode(CodeGeneratorObject object, NopRequest* request,
                                         std::uint32_t* value) {
    return WithObject(object, [request, value](ReferenceObject&) -> std::uint32_t {
        if (request == nullptr || value == nullptr || request->two != 2 ||
            request->input == nullptr || request->input[0] != 2 || request->input[1] != 2) {
            return kLibraryTextFault;
        }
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
    return WithObject(object, [=](ReferenceObject& o) -> std::uint32_t {
        if (text == nullptr) {
            return kLibraryTextFault;
        }
        return o.library.TextToDevcode(text, RangeCheckOf(options), out, nullptr, nullptr, nullptr,
                                       nullptr);
    });
}

QVCG_EXPORT std::uint32_t ChangeTextToEdevcode(CodeGeneratorObject object, const char16_t* text,
                                               std::uint32_t options, Edevcode* out) {
    return WithObject(object, [=](ReferenceObject& o) -> std::uint32_t {
        if (text == nullptr || out == nullptr) {
            return kLibraryTextFault;
        }
        return o.library.TextToEdevcode(text, RangeCheckOf(options), out, nullptr, nullptr, nullptr,
                                        nullptr);
    });
}

QVCG_EXPORT std::uint32_t ChangeEdevToTextcode(CodeGeneratorObject object, const Edevcode* record,
                                               std::uint32_t options, char16_t* text) {
    return WithObject(object, [=](ReferenceObject& o) -> std::uint32_t {
        if (record == nullptr || text == nullptr) {
            return kLibraryTextFault;
        }
        return o.library.EdevToTextcode(record, RangeCheckOf(options), text);
    });
}

QVCG_EXPORT std::uint32_t ChangeEDevListToMonitorSequence(CodeGeneratorObject object,
                                                          std::uint32_t word1,
                                                          MonitorDescriptor* descriptors,
                                                          std::uint32_t count, std::uint32_t word6,
                                                          std::uint32_t word7) {
    return WithObject(object, [=](ReferenceObject&) -> std::uint32_t {
        if (descriptors == nullptr || count == 0) {
            return kLibraryTextFault;
        }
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

QVCG_EXPORT std::uint32_t CheckDeviceKind(CodeGeneratorObject object, const Devcode* record,
                                          std::uint32_t* kind) {
    return WithObject(object, [=](ReferenceObject&) -> std::uint32_t {
        if (record == nullptr || kind == nullptr) {
            return kLibraryTextFault;
        }
        Edevcode full{};
        full.DeviceCode = record->DeviceCode;
        full.ExtensionCode = record->ExtensionCode;
        std::uint16_t found = 0;
        const std::uint32_t result = DeviceKindFind(full, &found, nullptr);
        if (result == kOk) {
            *kind = found;
        }
        return result;
    });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKind(CodeGeneratorObject object, const Edevcode* record,
                                           std::uint16_t* kind) {
    return WithObject(object, [=](ReferenceObject&) -> std::uint32_t {
        if (record == nullptr || kind == nullptr) {
            return kLibraryTextFault;
        }
        return DeviceKindFind(*record, kind, nullptr);
    });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKindDetail(CodeGeneratorObject object, const Edevcode* record,
                                                 std::uint16_t* kind, std::uint16_t* detail) {
    return WithObject(object, [=](ReferenceObject&) -> std::uint32_t {
        if (record == nullptr || kind == nullptr || detail == nullptr) {
            return kLibraryTextFault;
        }
        return DeviceKindFind(*record, kind, detail);
    });
}

// In range exactly when the range-checking formatter accepts the record.
QVCG_EXPORT std::uint32_t CheckEDeviceRange(CodeGeneratorObject object, const Edevcode* record,
                                            std::uint16_t* flag) {
    return WithObject(object, [=](ReferenceObject& o) -> std::uint32_t {
        if (record == nullptr || flag == nullptr) {
            return kLibraryTextFault;
        }
        char16_t text[kTextBufferUnits];
        const std::uint32_t result = o.library.EdevToTextcode(record, kRangeCheckOn, text);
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
    return WithObject(object, [=](ReferenceObject& o) -> std::uint32_t {
        if (record == nullptr || first == nullptr || second == nullptr) {
            return kLibraryTextFault;
        }
        char16_t text[kTextBufferUnits];
        Edevcode parsed{};
        std::uint64_t points = 0;
        if (o.library.EdevToTextcode(record, 0, text) != kOk ||
            o.library.TextToEdevcode(text, 0, &parsed, nullptr, nullptr, nullptr, &points) != kOk) {
            return kNoRangeKnown;
        }
        *first = static_cast<std::int64_t>(points);
        *second = 0;
        return kOk;
    });
}
