// tests/codegen/scripted_module/scripted_module.cpp - the scriptable code-generator module.
//
// Every entry point records its call with a copy of its arguments, answers from the Script
// the test set and writes its outputs whatever the result. Variants built with
// QVCG_SCRIPTED_OMIT_OBJECT_NEW or QVCG_SCRIPTED_PARTIAL leave entry points out, to show
// how the gate treats modules that lack them.
#include "scripted_module.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qvcpu::scripted {
namespace {

// TextRecord reads all of these units unless the text pointer is null, so a caller must pass a
// full 100-unit buffer even for a short text.
constexpr std::size_t kTextBufferUnits = 100;
// Bounds the output buffer of ChangeEdevToTextcode twice: that many units are read on entry, and
// at most one fewer is filled with text so a NUL still fits.
constexpr std::size_t kEdevTextBufferUnits = 128;

// Holds the state shared by the test, which works through Control, and the exported entry points,
// which go through Serve. One mutex guards every field, so a call sees either the old script or
// the new one, not a mixture. A script set between calls affects later calls and leaves recorded
// ones as they are.
class ModuleState final : public Control {
public:
    void ScriptSet(const Script& given) override {
        std::lock_guard lock(mutex);
        script = given;
        // Handle numbering restarts with each script, but handles still alive stay in the set.
        // Reissuing a number that is still alive therefore does not raise the count from
        // ObjectsAlive.
        nextHandle = given.firstHandle;
    }
    Script ScriptGet() const override {
        std::lock_guard lock(mutex);
        return script;
    }
    void TagSet(const std::string& given) override {
        std::lock_guard lock(mutex);
        tag = given;
    }
    // The journal is borrowed, not owned. Serve dereferences it on every call, so it must outlive
    // its attachment; attaching null ends it.
    void JournalAttach(Journal* given) override {
        std::lock_guard lock(mutex);
        journal = given;
    }
    std::vector<CallRecord> Calls() const override {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Clears this module's own list only; records already copied to a journal, the script and the
    // live handles stay.
    void CallsClear() override {
        std::lock_guard lock(mutex);
        calls.clear();
    }
    std::size_t ObjectsAlive() const override {
        std::lock_guard lock(mutex);
        return alive.size();
    }

    // Runs answer with the script under the lock, then records the call with its result.
    template <typename Answer>
    std::uint32_t Serve(CallRecord record, Answer answer) {
        // The lock is held while answer runs, and std::mutex is not recursive, so an answer must
        // not call the Control methods, which lock again. HandleIssue and HandleRelease take no
        // lock for this reason.
        std::lock_guard lock(mutex);
        record.tag = tag;
        // The answer receives the record by reference and runs before it is stored, so it can
        // still fill in fields, as ObjectNew does with the new handle.
        record.result = answer(script, record);
        calls.push_back(record);
        if (journal != nullptr) {
            // The journal has its own mutex, always taken here after the module's. Code that holds
            // the journal's mutex must not call into the module, or the two could deadlock.
            std::lock_guard journalLock(journal->mutex);
            journal->calls.push_back(record);
        }
        return record.result;
    }

    // Must run inside Serve, whose lock protects the counter and the set. The first handle issued
    // after ScriptSet equals firstHandle, since the increment comes after the read.
    CodeGeneratorObject HandleIssue() {
        const CodeGeneratorObject handle = nextHandle++;
        alive.insert(handle);
        return handle;
    }
    // Also relies on Serve's lock. Erasing a handle that is not in the set does nothing, so a
    // repeated or unknown delete is harmless to the count.
    void HandleRelease(CodeGeneratorObject handle) { alive.erase(handle); }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex;
    Script script;
    std::string tag;
    Journal* journal = nullptr;
    std::vector<CallRecord> calls;
    CodeGeneratorObject nextHandle = 1;
    std::set<CodeGeneratorObject> alive;
};

// A function-local static is built on first use, with thread-safe initialisation, so any entry
// point may be the first one called.
ModuleState& State() {
    static ModuleState state;
    return state;
}

// Makes a deep copy, so the record stays valid after the caller frees or changes its entries. A
// null array gives an empty list whatever the count; a null element still gets a copy with no
// words, which keeps positions aligned with the caller's array.
std::vector<EntryCopy> EntriesCopy(DeviceCheckEntry** entries, std::uint32_t count) {
    std::vector<EntryCopy> copies;
    if (entries == nullptr) {
        return copies;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        EntryCopy copy;
        copy.address = entries[index];
        if (copy.address != nullptr) {
            // Entries may start on any 16-bit word, so they are read as 16-bit words.
            const auto* words = reinterpret_cast<const std::uint16_t*>(copy.address);
            // The length is a 32-bit value stored low word first and counted in 16-bit words:
            // words 0x0008 and 0x0001 give 0x10008.
            const std::uint32_t length = words[0] | static_cast<std::uint32_t>(words[1]) << 16;
            // A length below 3 or above kEntryCopyLimit is not used as a read size; just the first
            // three words are kept. A length of 2 or one past the limit copies 3 words, so each
            // non-null entry must have at least three readable words.
            const std::uint32_t copied = length >= 3 && length <= kEntryCopyLimit ? length : 3;
            copy.words.assign(words, words + copied);
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Matches the whole text exactly and otherwise falls back to the script's default. The reference
// points into the script, so it may be used only while Serve holds the lock.
const TextAnswer& TextAnswerFor(const Script& script, const std::u16string& text) {
    const auto found = script.texts.find(text);
    return found != script.texts.end() ? found->second : script.text;
}

// Looks up by DeviceCode alone, so records that differ only in other fields share an answer. The
// same lifetime rule applies as for TextAnswerFor.
const DeviceAnswer& DeviceAnswerFor(const Script& script, const Edevcode& record) {
    const auto found = script.devices.find(record.DeviceCode);
    return found != script.devices.end() ? found->second : script.device;
}

// Copies the text up to its NUL and notes whether the rest of the 100-unit buffer is zero.
void TextRecord(CallRecord& record, const char16_t* text) {
    if (text == nullptr) {
        // The flag covers null inputs as well as null outputs; callers combine it with their own
        // pointer checks.
        record.outputNull = true;
        return;
    }
    std::size_t length = 0;
    while (length < kTextBufferUnits && text[length] != u'\0') {
        ++length;
    }
    record.text.assign(text, length);
    // For a 3-unit text, units 3 to 99 are checked. A text with no NUL in its 100 units leaves
    // nothing to check, and the result is true.
    record.bufferZeroFilled =
        std::all_of(text + std::min(length, kTextBufferUnits), text + kTextBufferUnits,
                    [](char16_t unit) { return unit == u'\0'; });
}

} // namespace
} // namespace qvcpu::scripted

using namespace qvcpu;
using namespace qvcpu::scripted;

// Returns the address of the module's static state, so the caller must not delete it.
QVCG_EXPORT Control* QvcgScriptedControl() {
    return &State();
}

#if !defined(QVCG_SCRIPTED_OMIT_OBJECT_NEW)
QVCG_EXPORT CodeGeneratorObject ObjectNew() {
    return State().Serve(CallRecord{.call = Call::kObjectNew}, [](const Script&, CallRecord& r) {
        // The handle serves as both the call's result and the recorded object, so a later call can
        // be matched to the ObjectNew that produced it.
        r.object = State().HandleIssue();
        return r.object;
    });
}
#endif

#if !defined(QVCG_SCRIPTED_PARTIAL)
QVCG_EXPORT std::uint32_t ObjectDelete(CodeGeneratorObject object) {
    return State().Serve(CallRecord{.call = Call::kObjectDelete, .object = object},
                         [object](const Script& s, CallRecord&) {
                             // The handle is released even when the script makes the delete report
                             // a failure, so ObjectsAlive counts delete calls rather than
                             // successful deletes.
                             State().HandleRelease(object);
                             return s.objectDeleteResult;
                         });
}
#endif

QVCG_EXPORT std::uint32_t Open(CodeGeneratorObject object, std::uint32_t cpuType,
                               DeviceCheckEntry** entries, std::uint32_t count) {
    CallRecord record{.call = Call::kOpen, .object = object, .cpuType = cpuType};
    record.entriesNull = entries == nullptr;
    // Copied before Serve takes the lock. The count is recorded as passed, so with a null array it
    // can be nonzero while the copied list is empty.
    record.entries = EntriesCopy(entries, count);
    record.count = count;
    return State().Serve(std::move(record),
                         [](const Script& s, CallRecord&) { return s.openResult; });
}

// Closing leaves the handle alive; only ObjectDelete removes it from the set.
QVCG_EXPORT std::uint32_t Close(CodeGeneratorObject object) {
    return State().Serve(CallRecord{.call = Call::kClose, .object = object},
                         [](const Script& s, CallRecord&) { return s.closeResult; });
}

QVCG_EXPORT std::uint32_t SetParameterBlock(CodeGeneratorObject object, DeviceCheckEntry** entries,
                                            std::uint32_t count) {
    CallRecord record{.call = Call::kSetParameterBlock, .object = object};
    record.entriesNull = entries == nullptr;
    record.entries = EntriesCopy(entries, count);
    record.count = count;
    return State().Serve(std::move(record),
                         [](const Script& s, CallRecord&) { return s.setParameterBlockResult; });
}

QVCG_EXPORT std::uint32_t ChangePToMcode(CodeGeneratorObject object, NopRequest* request,
                                         std::uint32_t* value) {
    CallRecord record{.call = Call::kChangePToMcode, .object = object};
    record.outputNull = request == nullptr || value == nullptr;
    if (request != nullptr) {
        // Copied before the answer runs, so the record shows the request as the caller filled it,
        // including its output pointer on entry.
        record.nop = *request;
        if (request->input != nullptr) {
            // Reads two elements, so a non-null input must point to at least two.
            record.nopInput = {request->input[0], request->input[1]};
        }
    }
    if (value != nullptr) {
        // The value is only read; this function does not write it back.
        record.value = *value;
    }
    return State().Serve(std::move(record), [request](const Script& s, CallRecord&) {
        // With nopLeaveNull set, the output pointer is not touched and keeps whatever the caller
        // put there.
        if (request != nullptr && !s.nopLeaveNull) {
            // The module keeps no pointer to this block after handing it over, so freeing it falls
            // to the receiver. If the allocation fails, the output becomes null while the scripted
            // result is still returned.
            auto* word = static_cast<std::uint8_t*>(QvcgTaskMemAlloc(4));
            if (word != nullptr) {
                for (int byte = 0; byte < 4; ++byte) {
                    // Bytes are written lowest first whatever the host's byte order: 0x11223344
                    // becomes 44 33 22 11.
                    word[byte] = static_cast<std::uint8_t>(s.nopWord >> (8 * byte));
                }
            }
            request->output = word;
        }
        return s.nopResult;
    });
}

QVCG_EXPORT std::uint32_t ChangeTextToDevcode(CodeGeneratorObject object, const char16_t* text,
                                              std::uint32_t options, Devcode* out) {
    CallRecord record{.call = Call::kChangeTextToDevcode, .object = object, .options = options};
    TextRecord(record, text);
    // Keeps the flag TextRecord may have set for a null text and adds the check of the output
    // pointer.
    record.outputNull = record.outputNull || out == nullptr;
    return State().Serve(std::move(record), [out](const Script& s, CallRecord& r) {
        // The lookup uses the text in the record Serve passes in, because the local record has
        // been moved from by then.
        const TextAnswer& answer = TextAnswerFor(s, r.text);
        if (out != nullptr) {
            *out = answer.devcode;
        }
        return answer.result;
    });
}

QVCG_EXPORT std::uint32_t ChangeTextToEdevcode(CodeGeneratorObject object, const char16_t* text,
                                               std::uint32_t options, Edevcode* out) {
    CallRecord record{.call = Call::kChangeTextToEdevcode, .object = object, .options = options};
    TextRecord(record, text);
    record.outputNull = record.outputNull || out == nullptr;
    return State().Serve(std::move(record), [out](const Script& s, CallRecord& r) {
        // Uses the same table as ChangeTextToDevcode: one TextAnswer holds both forms and a single
        // result, so the two calls agree for the same text.
        const TextAnswer& answer = TextAnswerFor(s, r.text);
        if (out != nullptr) {
            *out = answer.edevcode;
        }
        return answer.result;
    });
}

QVCG_EXPORT std::uint32_t ChangeEdevToTextcode(CodeGeneratorObject object, const Edevcode* edevcode,
                                               std::uint32_t options, char16_t* text) {
    CallRecord record{.call = Call::kChangeEdevToTextcode, .object = object, .options = options};
    record.outputNull = edevcode == nullptr || text == nullptr;
    if (edevcode != nullptr) {
        record.edevcode = *edevcode;
    }
    if (text != nullptr) {
        // Must happen before Serve, because the answer writes into this same buffer.
        record.bufferZeroFilled = std::all_of(text, text + kEdevTextBufferUnits,
                                              [](char16_t unit) { return unit == u'\0'; });
    }
    return State().Serve(std::move(record), [text](const Script& s, CallRecord&) {
        if (text != nullptr) {
            // Longer scripted text is cut to 127 units: a 200-unit text fills indexes 0 to 126 and
            // the NUL goes to 127.
            const std::size_t length = std::min(s.edevText.size(), kEdevTextBufferUnits - 1);
            std::copy_n(s.edevText.begin(), length, text);
            // When the NUL is omitted, the unit after the text keeps its entry value, so a
            // zero-filled buffer still reads as terminated.
            if (!s.edevTextOmitNul) {
                text[length] = u'\0';
            }
        }
        return s.edevToTextResult;
    });
}

QVCG_EXPORT std::uint32_t ChangeEDevListToMonitorSequence(CodeGeneratorObject object,
                                                          std::uint32_t word1,
                                                          MonitorDescriptor* descriptors,
                                                          std::uint32_t count, std::uint32_t word6,
                                                          std::uint32_t word7) {
    CallRecord record{.call = Call::kChangeEDevListToMonitorSequence, .object = object};
    record.count = count;
    record.word1 = word1;
    record.word6 = word6;
    record.word7 = word7;
    record.outputNull = descriptors == nullptr;
    if (descriptors != nullptr) {
        // Records the descriptors as they were on entry, at most 64 of them. With a count of 100,
        // 64 are recorded, while the recorded count stays 100 and the answer overwrites all 100.
        record.descriptors.assign(descriptors, descriptors + std::min(count, 64u));
    }
    return State().Serve(std::move(record), [descriptors, count](const Script& s, CallRecord&) {
        if (descriptors != nullptr) {
            // Every descriptor gets the same scripted value, so the caller's array must really
            // hold count elements.
            std::fill_n(descriptors, count, s.monitor);
        }
        return s.monitorResult;
    });
}

QVCG_EXPORT std::uint32_t CheckDeviceKind(CodeGeneratorObject object, const Devcode* devcode,
                                          std::uint32_t* kind) {
    CallRecord record{.call = Call::kCheckDeviceKind, .object = object};
    record.outputNull = devcode == nullptr || kind == nullptr;
    if (devcode != nullptr) {
        record.devcode = *devcode;
    }
    // Unlike the Edevcode checks below, this answer does not depend on the device: one scripted
    // kind and result serve every Devcode.
    return State().Serve(std::move(record), [kind](const Script& s, CallRecord&) {
        if (kind != nullptr) {
            *kind = s.deviceKind;
        }
        return s.checkDeviceKindResult;
    });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKind(CodeGeneratorObject object, const Edevcode* edevcode,
                                           std::uint16_t* kind) {
    CallRecord record{.call = Call::kCheckEDeviceKind, .object = object};
    record.outputNull = edevcode == nullptr || kind == nullptr;
    if (edevcode != nullptr) {
        record.edevcode = *edevcode;
    }
    return State().Serve(std::move(record), [kind](const Script& s, CallRecord& r) {
        // Looks up through the record's copy rather than the caller's pointer, so a null edevcode
        // is not dereferenced and the record's initial DeviceCode decides the answer.
        const DeviceAnswer& answer = DeviceAnswerFor(s, r.edevcode);
        if (kind != nullptr) {
            *kind = answer.kind;
        }
        return answer.kindResult;
    });
}

QVCG_EXPORT std::uint32_t CheckEDeviceKindDetail(CodeGeneratorObject object,
                                                 const Edevcode* edevcode, std::uint16_t* kind,
                                                 std::uint16_t* detail) {
    CallRecord record{.call = Call::kCheckEDeviceKindDetail, .object = object};
    record.outputNull = edevcode == nullptr || kind == nullptr || detail == nullptr;
    if (edevcode != nullptr) {
        record.edevcode = *edevcode;
    }
    return State().Serve(std::move(record), [kind, detail](const Script& s, CallRecord& r) {
        // Shares kind and kindResult with CheckEDeviceKind, so the two calls cannot be scripted to
        // disagree for one device. Each output is written on its own, even if the other pointer is
        // null.
        const DeviceAnswer& answer = DeviceAnswerFor(s, r.edevcode);
        if (kind != nullptr) {
            *kind = answer.kind;
        }
        if (detail != nullptr) {
            *detail = answer.detail;
        }
        return answer.kindResult;
    });
}

#if !defined(QVCG_SCRIPTED_PARTIAL)
QVCG_EXPORT std::uint32_t CheckEDeviceRange(CodeGeneratorObject object, const Edevcode* edevcode,
                                            std::uint16_t* flag) {
    CallRecord record{.call = Call::kCheckEDeviceRange, .object = object};
    record.outputNull = edevcode == nullptr || flag == nullptr;
    if (edevcode != nullptr) {
        record.edevcode = *edevcode;
    }
    return State().Serve(std::move(record), [flag](const Script& s, CallRecord& r) {
        const DeviceAnswer& answer = DeviceAnswerFor(s, r.edevcode);
        if (flag != nullptr) {
            *flag = answer.rangeFlag;
        }
        // The range check has its own result, so a device can pass the kind check and fail here.
        return answer.rangeResult;
    });
}
#endif

QVCG_EXPORT std::uint32_t ReadEDeviceRange(CodeGeneratorObject object, const Edevcode* edevcode,
                                           std::int64_t* first, std::int64_t* second) {
    CallRecord record{.call = Call::kReadEDeviceRange, .object = object};
    record.outputNull = edevcode == nullptr || first == nullptr || second == nullptr;
    if (edevcode != nullptr) {
        record.edevcode = *edevcode;
    }
    if (second != nullptr) {
        // Keeps what the caller had stored in second before the answer overwrites it; the entry
        // value of first is not recorded.
        record.secondOnEntry = *second;
    }
    return State().Serve(std::move(record), [first, second](const Script& s, CallRecord& r) {
        const DeviceAnswer& answer = DeviceAnswerFor(s, r.edevcode);
        if (first != nullptr) {
            *first = answer.first;
        }
        if (second != nullptr) {
            *second = answer.second;
        }
        // Both bounds are written before this result is returned, so a scripted failure still
        // changes the caller's variables.
        return answer.readResult;
    });
}
