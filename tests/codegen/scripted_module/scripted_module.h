// tests/codegen/scripted_module/scripted_module.h - control of the scriptable code-generator
// module.
//
// The scriptable module is a code-generator module whose answers a test sets and which
// records every call it receives, with its arguments, so that a test can assert exactly
// what the gate (and a CPU kind above it) passes. Tests reach it through one extra export,
// QvcgScriptedControl, which the plug-in never looks up.
//
// Use: load the same file that the registry names with ScriptedModule (the loader gives the
// test the gate's own instance and keeps it mapped after the gate unloads it), set a
// Script before the gate is built (ObjectNew runs at construction), then read Calls().
#pragma once

#include <qvcpu/codegen_module.h>
#include <qvcpu/records.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvcpu::scripted {

// The fifteen entry points, in the order of the module contract.
enum class Call : std::uint32_t {
    kObjectNew,
    kObjectDelete,
    kOpen,
    kClose,
    kSetParameterBlock,
    kChangePToMcode,
    kChangeTextToDevcode,
    kChangeTextToEdevcode,
    kChangeEdevToTextcode,
    kChangeEDevListToMonitorSequence,
    kCheckDeviceKind,
    kCheckEDeviceKind,
    kCheckEDeviceKindDetail,
    kCheckEDeviceRange,
    kReadEDeviceRange,
};

inline const char* CallName(Call call) {
    return kCodegenEntryPointNames[static_cast<std::size_t>(call)];
}

// A copy of one device check entry as Open or SetParameterBlock saw it.
struct EntryCopy {
    const DeviceCheckEntry* address = nullptr;
    // The entry's 16-bit words, header included: all of them when the length is 3 to
    // kEntryCopyLimit words, else only the three header words.
    std::vector<std::uint16_t> words{};
};
inline constexpr std::uint32_t kEntryCopyLimit = 4096;

// One call the module received. Only the fields of that entry point are set.
struct CallRecord {
    Call call = Call::kObjectNew;
    std::string tag{};              // the module's tag at the time (Control::TagSet)
    CodeGeneratorObject object = 0; // the handle passed; for ObjectNew the handle returned
    std::uint32_t result = 0;       // what the entry point answered

    std::uint32_t cpuType = 0;        // Open
    bool entriesNull = false;         // Open, SetParameterBlock: the array pointer was null
    std::vector<EntryCopy> entries{}; // Open, SetParameterBlock (copied during the call)
    std::uint32_t count = 0;          // Open, SetParameterBlock; monitor: descriptor count

    std::uint32_t options = 0; // ChangeTextToDevcode, ChangeTextToEdevcode, ChangeEdevToTextcode
    std::u16string text{};     // ChangeText*: the text up to its NUL
    // ChangeText*: units after the NUL up to 100 were all zero. ChangeEdevToTextcode: the
    // 128-unit out buffer was all zero on entry.
    bool bufferZeroFilled = false;

    Devcode devcode{};   // CheckDeviceKind: the record given
    Edevcode edevcode{}; // ChangeEdevToTextcode, CheckE*, ReadEDeviceRange: the record given

    NopRequest nop{};                       // ChangePToMcode: the request on entry
    std::array<std::uint8_t, 2> nopInput{}; // the two bytes at nop.input (0 when null)
    std::uint32_t value = 0;                // ChangePToMcode: the u32 on entry

    std::uint32_t word1 = 0, word6 = 0, word7 = 0; // ChangeEDevListToMonitorSequence
    std::vector<MonitorDescriptor> descriptors{};  // its descriptors on entry

    std::int64_t secondOnEntry = 0; // ReadEDeviceRange: the second value on entry
    bool outputNull = false;        // an output or input pointer the call needs was null
};

// Answer of the text conversions.
struct TextAnswer {
    std::uint32_t result = 0;
    Edevcode edevcode{}; // ChangeTextToEdevcode writes it (whatever the result)
    Devcode devcode{};   // ChangeTextToDevcode writes it (whatever the result)
};

// Answer of the device queries on an Edevcode, chosen by the record's DeviceCode.
struct DeviceAnswer {
    std::uint32_t kindResult = 0; // CheckEDeviceKind and CheckEDeviceKindDetail
    std::uint16_t kind = 2;
    std::uint16_t detail = 2;
    std::uint32_t rangeResult = 0; // CheckEDeviceRange
    std::uint16_t rangeFlag = 0;
    std::uint32_t readResult = 0; // ReadEDeviceRange
    std::int64_t first = 0;
    std::int64_t second = 0;
};

// Everything the module answers. Outputs are written whatever the result, so a caller
// that reads an output after a failure shows up in a test. The default script accepts
// everything and answers zeros (kind 2, detail 2).
struct Script {
    CodeGeneratorObject firstHandle = 1; // ObjectNew answers firstHandle, firstHandle + 1, ...
    std::uint32_t objectDeleteResult = 0;
    std::uint32_t openResult = 0;
    std::uint32_t closeResult = 0;
    std::uint32_t setParameterBlockResult = 0;

    TextAnswer text{};                            // ChangeText*: texts not listed below
    std::map<std::u16string, TextAnswer> texts{}; // ChangeText*: by exact text

    DeviceAnswer device{};                          // DeviceCodes not listed below
    std::map<std::uint8_t, DeviceAnswer> devices{}; // by the record's DeviceCode

    std::uint32_t checkDeviceKindResult = 0; // CheckDeviceKind
    std::uint32_t deviceKind = 1;

    std::uint32_t nopResult = 0; // ChangePToMcode
    std::uint32_t nopWord = 0;   // stored little-endian in 4 bytes of task memory
    bool nopLeaveNull = false;   // leave request->output null instead

    std::uint32_t edevToTextResult = 0; // ChangeEdevToTextcode
    std::u16string edevText{};          // written to the buffer (at most 127 units)
    bool edevTextOmitNul = false;       // write the text without its NUL

    std::uint32_t monitorResult = 0; // ChangeEDevListToMonitorSequence
    MonitorDescriptor monitor{};     // written to every descriptor
};

// Calls of several modules in the order they came, for tests that watch more than one.
struct Journal {
    std::mutex mutex;
    std::vector<CallRecord> calls;
};

// The module's control, implemented inside the module; valid while the module is loaded.
class Control {
public:
    virtual void ScriptSet(const Script& script) = 0;
    virtual Script ScriptGet() const = 0;
    // A name carried in every later CallRecord, to tell modules apart.
    virtual void TagSet(const std::string& tag) = 0;
    // Also appends every later call to journal (null detaches); journal must outlive that.
    virtual void JournalAttach(Journal* journal) = 0;
    // A copy of the calls received since load or the last CallsClear, in order.
    virtual std::vector<CallRecord> Calls() const = 0;
    virtual void CallsClear() = 0;
    // Object handles issued by ObjectNew and not yet passed to ObjectDelete.
    virtual std::size_t ObjectsAlive() const = 0;

protected:
    ~Control() = default;
};

using ControlGet = Control* (*)();
inline constexpr const char* kControlEntryName = "QvcgScriptedControl";

// The calls of one entry point out of a list.
inline std::vector<CallRecord> CallsOf(const std::vector<CallRecord>& calls, Call call) {
    std::vector<CallRecord> chosen;
    for (const CallRecord& record : calls) {
        if (record.call == call) {
            chosen.push_back(record);
        }
    }
    return chosen;
}

// Holds a scriptable module loaded from path (the same file a registry names) and reaches
// its control. Throws std::runtime_error when the file is not a scriptable module.
class ScriptedModule {
public:
    explicit ScriptedModule(const std::filesystem::path& path) : handle(Load(path)) {
        const auto get = reinterpret_cast<ControlGet>(Find(handle, kControlEntryName));
        if (get == nullptr) {
            Unload(handle);
            throw std::runtime_error(path.string() + " is not a scriptable module");
        }
        control = get();
    }
    ScriptedModule(const ScriptedModule&) = delete;
    ScriptedModule& operator=(const ScriptedModule&) = delete;
    ~ScriptedModule() { Unload(handle); }

    Control& operator*() const { return *control; }
    Control* operator->() const { return control; }

private:
    using Entry = void (*)();
#if defined(_WIN32)
    using Handle = HMODULE;
    static Handle Load(const std::filesystem::path& path) {
        const Handle loaded = ::LoadLibraryW(path.c_str());
        if (loaded == nullptr) {
            throw std::runtime_error("cannot load " + path.string() + ": error " +
                                     std::to_string(::GetLastError()));
        }
        return loaded;
    }
    // GetProcAddress answers a generic FARPROC, which the caller casts to the entry's type.
    static Entry Find(Handle module, const char* name) {
        return reinterpret_cast<Entry>(::GetProcAddress(module, name));
    }
    static void Unload(Handle module) {
        ::FreeLibrary(module);
    }
#else
    using Handle = void*;
    static Handle Load(const std::filesystem::path& path) {
        const Handle loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr) {
            throw std::runtime_error("cannot load " + path.string() + ": " + ::dlerror());
        }
        return loaded;
    }
    static Entry Find(Handle module, const char* name) {
        return reinterpret_cast<Entry>(::dlsym(module, name));
    }
    static void Unload(Handle module) {
        ::dlclose(module);
    }
#endif

    Handle handle;
    Control* control;
};

} // namespace qvcpu::scripted
