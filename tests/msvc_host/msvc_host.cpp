// msvc_host/msvc_host.cpp - the plug-in's DLL in a host built as the platform's own compiler
// builds one: the class library's strings, MSVC's calling conventions, no C runtime.
//
// Compiled for i686-pc-windows-msvc with no standard library and linked against kernel32 and
// the DLL's import library only (CMakeLists.txt); run under Wine. Every row of answers.h is asked
// with each text held in each state a host's string can be in (its own buffer, shared, locked, the
// nil string, a null data pointer), and with each string the DLL writes held in those states and
// too short for the answer. After every call the answers are compared with the row and every string
// with what the write protocol allows; at the end the manager's books must balance and the process
// heap must validate. Prints one line per fault and a summary; the exit status is 0 only when there
// was none.
#include "answers.h"

// ---------------------------------------------------------------------------------------
// kernel32, declared as the import library made from kernel32.def names it.

using Dword = unsigned long;
using Handle = void*;

extern "C" {
__declspec(dllimport) Handle __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(Handle heap, Dword flags, Dword bytes);
__declspec(dllimport) void* __stdcall HeapReAlloc(Handle heap, Dword flags, void* block,
                                                  Dword bytes);
__declspec(dllimport) int __stdcall HeapFree(Handle heap, Dword flags, void* block);
__declspec(dllimport) int __stdcall HeapValidate(Handle heap, Dword flags, const void* block);
__declspec(dllimport) Handle __stdcall GetStdHandle(Dword which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, Dword size,
                                              Dword* written, void* overlapped);
__declspec(dllimport) void* __stdcall SetUnhandledExceptionFilter(void* filter);
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(unsigned code);
}

// With no C runtime the compiler's own block moves and fills still need these. The volatile
// stores keep the compiler from turning the loops back into calls of themselves.
extern "C" void* memset(void* target, int value, unsigned size) {
    auto* bytes = static_cast<volatile unsigned char*>(target);
    for (unsigned i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(value);
    }
    return target;
}

extern "C" void* memcpy(void* target, const void* source, unsigned size) {
    auto* to = static_cast<volatile unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    for (unsigned i = 0; i < size; ++i) {
        to[i] = from[i];
    }
    return target;
}

// The vtable of the abstract manager names it.
extern "C" int __cdecl _purecall() {
    ExitProcess(4);
}

namespace {

using qvcpu::answers::Kind;

// ---------------------------------------------------------------------------------------
// Output and the record of faults.

char gOutput[4096];
unsigned gOutputUsed = 0;

void Flush() {
    Dword written = 0;
    WriteFile(GetStdHandle(static_cast<Dword>(-11)), gOutput, gOutputUsed, &written, nullptr);
    gOutputUsed = 0;
}

void Put(const char* text) {
    for (; *text != '\0'; ++text) {
        if (gOutputUsed == sizeof(gOutput)) {
            Flush();
        }
        gOutput[gOutputUsed++] = *text;
    }
}

void PutUnsigned(unsigned value, unsigned base = 10) {
    char digits[12];
    int used = 0;
    do {
        digits[used++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    char text[16];
    int at = 0;
    if (base == 16) {
        text[at++] = '0';
        text[at++] = 'x';
    }
    while (used > 0) {
        text[at++] = digits[--used];
    }
    text[at] = '\0';
    Put(text);
}

// A UTF-16 text in ASCII, as a C++ literal would write it.
void PutText(const char16_t* text) {
    Put("\"");
    for (; text != nullptr && *text != u'\0'; ++text) {
        if (*text == u'\t') {
            Put("\\t");
        } else if (*text == u'\\') {
            Put("\\\\");
        } else if (*text >= 0x20 && *text < 0x7F) {
            const char c[2] = {static_cast<char>(*text), '\0'};
            Put(c);
        } else {
            Put("\\u");
            PutUnsigned(*text, 16);
        }
    }
    Put("\"");
}

// The string states of a case.
enum class State { Text, Shared, Locked, Nil, Null, Short, LockedShort };

const char* StateName(State state) {
    constexpr const char* kNames[] = {"text",      "shared", "locked",      "nil",
                                      "null data", "short",  "locked short"};
    return kNames[static_cast<unsigned>(state)];
}

// The case being run, for the fault lines and a crash.
struct Context {
    const char* table = "start";
    unsigned row = 0;
    const char16_t* text = nullptr;
    const char* input = nullptr;  // state of the text read
    const char* output = nullptr; // state of the string written
    bool refusing = false;        // the host's manager refuses to allocate
};

Context gCase;
unsigned gCases = 0;
unsigned gChecks = 0;
unsigned gFaults = 0;

void PutContext() {
    Put(gCase.table);
    Put(" row ");
    PutUnsigned(gCase.row);
    if (gCase.text != nullptr) {
        Put(" ");
        PutText(gCase.text);
    }
    if (gCase.input != nullptr) {
        Put(" text ");
        Put(gCase.input);
    }
    if (gCase.output != nullptr) {
        Put(", written ");
        Put(gCase.output);
    }
    if (gCase.refusing) {
        Put(", its manager refusing");
    }
}

bool Expect(bool ok, const char* what) {
    ++gChecks;
    if (!ok) {
        ++gFaults;
        Put("FAULT ");
        PutContext();
        Put(": ");
        Put(what);
        Put("\n");
    }
    return ok;
}

// The result code of a call, with what it was when it is not the row's.
void ExpectCode(unsigned code, unsigned expected) {
    if (!Expect(code == expected, "a result code other than Linux's")) {
        Put("    answered ");
        PutUnsigned(code, 16);
        Put("\n");
    }
}

// An exception that no one handles ends the run, naming the case it happened in.
long __stdcall OnCrash(void** pointers) {
    const auto* exceptionRecord = static_cast<const unsigned*>(pointers[0]);
    Put("CRASH ");
    PutContext();
    Put(": exception ");
    PutUnsigned(exceptionRecord[0], 16);
    Put("\n");
    Flush();
    ExitProcess(3);
}

// ---------------------------------------------------------------------------------------
// The class library's strings: a pointer to the text, with a header before it that names
// the string's manager. The manager is an object whose first word points to five __thiscall
// functions, which is what a class with five virtual functions is in this ABI.

class StringManager;

struct StringData {
    StringManager* manager;
    int dataLength;  // characters, without the NUL
    int allocLength; // characters the buffer holds, without the NUL
    long refs;       // above 1: shared; below 0: locked

    char16_t* Data() { return reinterpret_cast<char16_t*>(this + 1); }
};
static_assert(sizeof(StringData) == 16);
static_assert(__builtin_offsetof(StringData, manager) == 0);
static_assert(__builtin_offsetof(StringData, dataLength) == 4);
static_assert(__builtin_offsetof(StringData, allocLength) == 8);
static_assert(__builtin_offsetof(StringData, refs) == 12);

class StringManager {
public:
    virtual StringData* Allocate(int allocLength, int charSize) = 0;
    virtual void Free(StringData* data) = 0;
    virtual StringData* Reallocate(StringData* data, int allocLength, int charSize) = 0;
    virtual StringData* GetNilString() = 0;
    virtual StringManager* Clone() = 0;
};

long AtomicAdd(long* value, long delta) {
    return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
}

int Length(const char16_t* text) {
    int length = 0;
    while (text[length] != u'\0') {
        ++length;
    }
    return length;
}

bool SameText(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) {
        return (a == nullptr || *a == u'\0') && (b == nullptr || *b == u'\0');
    }
    for (; *a == *b; ++a, ++b) {
        if (*a == u'\0') {
            return true;
        }
    }
    return false;
}

struct ManagerCalls {
    unsigned allocate = 0;
    unsigned free = 0;
    unsigned reallocate = 0;
    unsigned nil = 0;
    unsigned clone = 0;
    unsigned refused = 0; // Allocate and Reallocate answered null
};

// The host's manager: buffers on the process heap, every call counted, every buffer it
// handed out remembered, so that a header can be told to be one of its own.
class CountingManager final : public StringManager {
public:
    constexpr CountingManager() : nil_{{this, 0, 0, 2}, u'\0'} {}

    StringData* Allocate(int allocLength, int charSize) override {
        if (refusing) {
            ++calls.refused;
            return nullptr;
        }
        ++calls.allocate;
        if (!Expect(allocLength >= 0 && charSize == 2, "Allocate asked for a bad size")) {
            return nullptr;
        }
        auto* data = static_cast<StringData*>(HeapAlloc(GetProcessHeap(), 0, Bytes(allocLength)));
        if (data == nullptr) {
            return nullptr;
        }
        data->manager = this;
        data->dataLength = 0;
        data->allocLength = allocLength;
        data->refs = 1;
        data->Data()[0] = u'\0';
        Remember(data);
        return data;
    }

    void Free(StringData* data) override {
        ++calls.free;
        if (!Expect(data != &nil_.header, "Free of the nil string") ||
            !Expect(Forget(data), "Free of a header this manager did not make")) {
            return;
        }
        Expect(data->refs <= 0, "Free of a buffer still referenced");
        HeapFree(GetProcessHeap(), 0, data);
    }

    StringData* Reallocate(StringData* data, int allocLength, int charSize) override {
        if (refusing) {
            ++calls.refused;
            return nullptr;
        }
        ++calls.reallocate;
        if (!Expect(data != &nil_.header && Owns(data), "Reallocate of a header not its own") ||
            !Expect(allocLength >= data->dataLength && charSize == 2,
                    "Reallocate asked for a bad size")) {
            return nullptr;
        }
        auto* grown =
            static_cast<StringData*>(HeapReAlloc(GetProcessHeap(), 0, data, Bytes(allocLength)));
        if (grown == nullptr) {
            return nullptr;
        }
        Forget(data);
        grown->allocLength = allocLength;
        Remember(grown);
        return grown;
    }

    StringData* GetNilString() override {
        ++calls.nil;
        AtomicAdd(&nil_.header.refs, 1);
        return &nil_.header;
    }

    StringManager* Clone() override {
        ++calls.clone;
        return this;
    }

    StringData* Nil() { return &nil_.header; }
    bool Owns(const StringData* data) const {
        for (const StringData* held : held_) {
            if (held == data) {
                return true;
            }
        }
        return false;
    }
    unsigned Live() const {
        unsigned live = 0;
        for (const StringData* held : held_) {
            live += held != nullptr ? 1 : 0;
        }
        return live;
    }

    ManagerCalls calls;
    bool refusing = false; // Allocate and Reallocate answer null, as when memory runs out

private:
    static Dword Bytes(int allocLength) {
        return sizeof(StringData) + static_cast<Dword>(allocLength + 1) * sizeof(char16_t);
    }
    void Remember(StringData* data) {
        for (StringData*& held : held_) {
            if (held == nullptr) {
                held = data;
                return;
            }
        }
        Expect(false, "more live buffers than the manager keeps a record of");
    }
    bool Forget(const StringData* data) {
        for (StringData*& held : held_) {
            if (held == data) {
                held = nullptr;
                return true;
            }
        }
        return false;
    }

    struct NilData {
        StringData header;
        char16_t nul;
    };
    NilData nil_;
    StringData* held_[256] = {};
};

constinit CountingManager gManager;

// A class-library string as a host holds it: one pointer to the text. Copying shares the
// buffer (a locked one is copied instead); destroying releases it through its manager.
class HostString {
public:
    HostString() = default; // a null data pointer, as in zeroed memory
    HostString(const HostString& other) : data_(other.data_) {
        if (data_ == nullptr) {
            return;
        }
        StringData* header = Header();
        if (header->refs < 0) {
            data_ = Copy(header->manager->Clone(), data_, header->dataLength, header->dataLength);
        } else {
            AtomicAdd(&header->refs, 1);
        }
    }
    HostString& operator=(const HostString&) = delete;
    ~HostString() { Release(); }

    // A new buffer of room characters holding text.
    void Make(const char16_t* text, int room) {
        Release();
        data_ = Copy(&gManager, text, Length(text), room);
    }
    void MakeNil() {
        Release();
        data_ = gManager.GetNilString()->Data();
    }
    void ShareWith(const HostString& owner) {
        Release();
        data_ = owner.data_;
        AtomicAdd(&Header()->refs, 1);
    }
    void Lock() { Header()->refs = -1; }
    void Release() {
        if (data_ == nullptr) {
            return;
        }
        StringData* header = Header();
        data_ = nullptr;
        if (AtomicAdd(&header->refs, -1) <= 0) {
            header->manager->Free(header);
        }
    }

    const char16_t* Text() const { return data_ != nullptr ? data_ : u""; }
    char16_t* Data() const { return data_; }
    StringData* Header() const { return reinterpret_cast<StringData*>(data_) - 1; }

private:
    static char16_t* Copy(StringManager* manager, const char16_t* text, int length, int room) {
        StringData* data = manager->Allocate(room, sizeof(char16_t));
        if (data == nullptr) {
            Expect(false, "the host's manager cannot allocate");
            ExitProcess(2);
        }
        for (int i = 0; i < length; ++i) {
            data->Data()[i] = text[i];
        }
        data->Data()[length] = u'\0';
        data->dataLength = length;
        return data->Data();
    }

    char16_t* data_ = nullptr;
};
static_assert(sizeof(HostString) == 4);

// ---------------------------------------------------------------------------------------
// The DLL, as a host of this ABI declares it.

struct Cpu;

struct Request {
    unsigned kind;
    void** arguments;
};

struct CheckRecord {
    HostString text;
    int count;
    unsigned extended;
    HostString name;
    unsigned number;
    unsigned size;
    unsigned radix;
};
static_assert(sizeof(CheckRecord) == 28);
static_assert(__builtin_offsetof(CheckRecord, name) == 12);

extern "C" {
__declspec(dllimport) Cpu* CommunicationCPUHVP();
__declspec(dllimport) Cpu* CommunicationCPUHVQ();
__declspec(dllimport) void DeleteCPU(Cpu* cpu);
__declspec(dllimport) void DeviceCheckTableMake2(Cpu* cpu, void* table, unsigned cpuType);
__declspec(dllimport) unsigned DeviceConvert(Cpu* cpu, Request* request);
__declspec(dllimport) unsigned DeviceConvertEX(Cpu* cpu, Request* request);
// The string by value: the caller builds the copy in the argument slot, the callee
// destroys it.
__declspec(dllimport) unsigned RadixConvert(Cpu* cpu, HostString text, int radix, int* value);
__declspec(dllimport) unsigned DeviceCheckConvert(Cpu* cpu, CheckRecord* record);
__declspec(dllimport) unsigned DeviceCheckConvertEX(Cpu* cpu, CheckRecord* record);
__declspec(dllimport) unsigned DeviceCheckConvertNoRangeCheck(Cpu* cpu, CheckRecord* record);
__declspec(dllimport) unsigned DeviceCheckConvertNoRangeCheckEX(Cpu* cpu, CheckRecord* record);
__declspec(dllimport) unsigned DeviceSizeCheckConvert(Cpu* cpu, const HostString* text,
                                                      unsigned char* record);
}

// The check conversion of a row's form. (The address of an imported function is not a
// constant here, so no table of them can be made without a run-time initialiser.)
unsigned Check(unsigned form, Cpu* cpu, CheckRecord* record) {
    switch (form) {
    case 0:
        return DeviceCheckConvert(cpu, record);
    case 1:
        return DeviceCheckConvertEX(cpu, record);
    case 2:
        return DeviceCheckConvertNoRangeCheck(cpu, record);
    default:
        return DeviceCheckConvertNoRangeCheckEX(cpu, record);
    }
}

Cpu* gCpus[2] = {};

Cpu* CpuOf(Kind kind) {
    return gCpus[static_cast<unsigned>(kind)];
}

// ---------------------------------------------------------------------------------------
// Strings before and after a call.

constexpr unsigned char kSentinel = 0xA5;
constexpr unsigned kSentinelWord = 0xA5A5A5A5;

// One string of a case: how it was made, what it held and, when shared, its other owner.
struct Held {
    State state = State::Null;
    HostString owner;
    char16_t* data = nullptr;
    StringData header{};
    const char16_t* text = nullptr;
    ManagerCalls calls;
    long nilRefs = 0;
};

// Makes target hold text in state and notes what it holds.
void Prepare(HostString& target, Held& held, State state, const char16_t* text) {
    held.state = state;
    switch (state) {
    case State::Text:
        target.Make(text, Length(text) + 8);
        break;
    case State::Shared:
        held.owner.Make(text, Length(text));
        target.ShareWith(held.owner);
        break;
    case State::Locked:
        target.Make(text, Length(text) + 8);
        target.Lock();
        break;
    case State::Nil:
        target.MakeNil();
        break;
    case State::Null:
        break;
    case State::Short:
        target.Make(text, Length(text));
        break;
    case State::LockedShort:
        target.Make(text, Length(text));
        target.Lock();
        break;
    }
    held.data = target.Data();
    if (held.data != nullptr) {
        held.header = *target.Header();
    }
    held.text = state == State::Nil || state == State::Null ? u"" : text;
    held.calls = gManager.calls;
    held.nilRefs = gManager.Nil()->refs;
}

// The nil string's count is every holder's, so it is left out for the nil string.
bool SameHeader(const StringData& a, const StringData& b) {
    return a.manager == b.manager && a.dataLength == b.dataLength &&
           a.allocLength == b.allocLength && (a.refs == b.refs || &a == gManager.Nil());
}

// A string that the DLL only read, or did not write: exactly as it was.
void ExpectUntouched(const HostString& string, const Held& held, const char* what) {
    if (!Expect(string.Data() == held.data, what)) {
        return;
    }
    if (held.data != nullptr) {
        Expect(SameHeader(*string.Header(), held.header), "a header changed under the host");
        Expect(SameText(string.Text(), held.text), "a text changed under the host");
    }
    if (held.state == State::Shared) {
        Expect(held.owner.Header()->refs == 2, "the shared buffer lost a reference");
    }
}

// A header that the write protocol may leave: the manager's own, or for a string that had no
// data pointer the DLL's; the length that of the text; the count that of the state.
void ExpectWellFormed(const HostString& string, long refs) {
    const StringData* header = string.Header();
    if (!Expect(header->manager != nullptr, "a header without a manager")) {
        return;
    }
    if (header->manager == &gManager && header != gManager.Nil()) {
        Expect(gManager.Owns(header), "a header that the host's manager did not make");
        Expect(HeapValidate(GetProcessHeap(), 0, header) != 0, "a buffer the heap rejects");
    }
    Expect(header->dataLength == Length(string.Data()), "a data length other than the text's");
    Expect(header->dataLength >= 0 && header->dataLength <= header->allocLength,
           "a data length beyond the allocated length");
    if (header != gManager.Nil()) {
        Expect(header->refs == refs, "a reference count the write should not leave");
    }
}

// A string that the DLL wrote expected into, through the string's own manager.
void ExpectWritten(const HostString& string, const Held& held, const char16_t* expected) {
    if (!Expect(SameText(string.Text(), expected), "the text written differs from Linux's")) {
        Put("    wrote ");
        PutText(string.Text());
        Put(", Linux writes ");
        PutText(expected);
        Put("\n");
    }
    const ManagerCalls& before = held.calls;
    const ManagerCalls& after = gManager.calls;
    const bool locked = held.state == State::Locked || held.state == State::LockedShort;
    if (held.state == State::Shared) {
        Expect(SameText(held.owner.Text(), held.text), "the other owner lost its text");
        Expect(held.owner.Header()->refs == 1, "the other owner's buffer is still shared");
    }
    if (held.state == State::Nil) {
        Expect(gManager.Nil()->refs == held.nilRefs - (string.Header() == gManager.Nil() ? 0 : 1),
               "the nil string was not released");
    }
    if (string.Data() == nullptr) {
        Expect(held.state == State::Null && *expected == u'\0', "a written string lost its data");
        return;
    }
    ExpectWellFormed(string, locked ? -1 : 1);
    if (*expected == u'\0') {
        // Emptied: a locked buffer in place, anything else released for its manager's nil.
        if (locked) {
            Expect(string.Data() == held.data, "a locked string was not emptied in place");
        } else if (held.state != State::Null) {
            Expect(string.Header() == gManager.Nil(), "an emptied string holds no nil string");
        }
        return;
    }
    switch (held.state) {
    case State::Text:
    case State::Locked:
    case State::Short:
    case State::LockedShort:
        if (Length(expected) > held.header.allocLength) {
            Expect(after.reallocate > before.reallocate, "a short string was not reallocated");
        } else {
            Expect(string.Data() == held.data, "a roomy string was not written in place");
            Expect(after.allocate == before.allocate && after.reallocate == before.reallocate,
                   "a roomy string was given a new buffer");
        }
        break;
    case State::Shared:
    case State::Nil:
        Expect(after.clone > before.clone && after.allocate > before.allocate,
               "a shared or nil string got no buffer of its own from Clone()->Allocate");
        break;
    case State::Null:
        Expect(string.Header()->manager != &gManager, "a string without a manager got the host's");
        break;
    }
}

// ---------------------------------------------------------------------------------------
// The cases.

constexpr State kTextStates[] = {State::Text, State::Shared, State::Locked};
constexpr State kEmptyStates[] = {State::Nil, State::Null, State::Text};
constexpr State kWrittenStates[] = {State::Text, State::Shared, State::Locked,     State::Nil,
                                    State::Null, State::Short,  State::LockedShort};
constexpr const char16_t kOldText[] = u"PREVIOUS"; // what a written string held before
constexpr const char16_t kShortText[] = u"A";      // ... when it is too short
constexpr bool kRefusing[] = {false, true};

// The text a string of state holds before the DLL writes it.
const char16_t* OldText(State state) {
    return state == State::Short || state == State::LockedShort ? kShortText : kOldText;
}

// Whether writing answer into a string of state takes a buffer from the host's manager:
// emptying attaches the nil string, and a roomy buffer is written in place.
bool NeedsBuffer(State state, const char16_t* answer) {
    switch (state) {
    case State::Shared:
    case State::Nil:
        return *answer != u'\0';
    case State::Short:
    case State::LockedShort:
        return Length(answer) > Length(kShortText);
    default:
        return false;
    }
}

// Whether to run a case with the manager refusing or not: refusing only where the row
// writes a text that needs a buffer.
bool Runs(bool refusing, bool writes, State state, const char16_t* answer) {
    if (refusing && !(writes && NeedsBuffer(state, answer))) {
        return false;
    }
    gCase.refusing = refusing;
    return true;
}

// The states in which a text is passed: an empty one as the nil string, a null data pointer
// or an empty buffer.
template <class Each>
void ForTextStates(const char16_t* text, Each each) {
    const State* states = *text == u'\0' ? kEmptyStates : kTextStates;
    for (unsigned i = 0; i < 3; ++i) {
        gCase.input = StateName(states[i]);
        each(states[i]);
    }
    gCase.input = nullptr;
}

void Begin(const char* table, unsigned row, const char16_t* text) {
    gCase = {table, row, text, nullptr, nullptr};
}

void EndCase() {
    ++gCases;
    Expect(HeapValidate(GetProcessHeap(), 0, nullptr) != 0, "the process heap does not validate");
}

unsigned HexDigit(char c) {
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
}

// The bytes of a record written in hexadecimal; the rest of out is left as it is.
unsigned Bytes(const char* hex, unsigned char* out) {
    unsigned count = 0;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        out[count++] = static_cast<unsigned char>(HexDigit(hex[0]) * 16 + HexDigit(hex[1]));
    }
    return count;
}

bool SameBytes(const unsigned char* a, const unsigned char* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

void RunConvert(unsigned index, const qvcpu::answers::ConvertRow& row) {
    Begin(row.ex ? "DeviceConvertEX" : "DeviceConvert", index, row.text);
    ForTextStates(row.text, [&](State state) {
        HostString text;
        Held held;
        Prepare(text, held, state, row.text);
        unsigned char record[16];
        memset(record, kSentinel, sizeof(record));
        int count = row.count;
        unsigned size = kSentinelWord;
        unsigned number = kSentinelWord;
        void* words[6] = {nullptr, &text, record, &count, &size, &number};
        Request request{row.request, words};
        const unsigned code = (row.ex ? DeviceConvertEX : DeviceConvert)(CpuOf(row.kind), &request);
        ExpectCode(code, row.code);
        ExpectUntouched(text, held, "the text read was replaced");
        unsigned char expected[16];
        memset(expected, kSentinel, sizeof(expected));
        Bytes(row.record, expected);
        Expect(SameBytes(record, expected, sizeof(record)), "a record other than Linux's");
        Expect(count == row.countAfter, "a count other than Linux's");
        const bool sized = row.code == 0 || row.code == 0x1802005;
        Expect(size == (sized ? row.size : kSentinelWord), "a size code other than Linux's");
        Expect(number == (row.code == 0 ? row.number : kSentinelWord),
               "a number other than Linux's");
        EndCase();
    });
}

void RunFormat(unsigned index, const qvcpu::answers::FormatRow& row) {
    Begin("DeviceConvert 3", index, nullptr);
    for (const State state : kWrittenStates) {
        for (const bool refusing : kRefusing) {
            if (!Runs(refusing, row.code == 0, state, row.text)) {
                continue;
            }
            gCase.output = StateName(state);
            HostString text;
            Held held;
            Prepare(text, held, state, OldText(state));
            unsigned char record[16] = {};
            Bytes(row.record, record);
            void* words[6] = {nullptr, &text, record, nullptr, nullptr, nullptr};
            Request request{3, words};
            gManager.refusing = refusing;
            const unsigned code = DeviceConvert(CpuOf(row.kind), &request);
            gManager.refusing = false;
            ExpectCode(code, refusing ? qvcpu::answers::kManagerCannotAllocate : row.code);
            if (code == 0) {
                ExpectWritten(text, held, row.text);
            } else {
                ExpectUntouched(text, held, "a string was written on a failure");
            }
            EndCase();
        }
    }
}

void RunCheck(unsigned index, const qvcpu::answers::CheckRow& row) {
    constexpr const char* kNames[] = {"DeviceCheckConvert", "DeviceCheckConvertEX",
                                      "DeviceCheckConvertNoRangeCheck",
                                      "DeviceCheckConvertNoRangeCheckEX"};
    Begin(kNames[row.form & 3], index, row.text);
    ForTextStates(row.text, [&](State textState) {
        for (const State state : kWrittenStates) {
            for (const bool refusing : kRefusing) {
                if (!Runs(refusing, row.code == 0, state, row.name)) {
                    continue;
                }
                gCase.output = StateName(state);
                CheckRecord record{};
                Held text;
                Held name;
                Prepare(record.text, text, textState, row.text);
                Prepare(record.name, name, state, OldText(state));
                record.count = row.count;
                record.extended = row.extended;
                record.number = record.size = record.radix = kSentinelWord;
                gManager.refusing = refusing;
                const unsigned code = Check(row.form, CpuOf(row.kind), &record);
                gManager.refusing = false;
                ExpectCode(code, refusing ? qvcpu::answers::kManagerCannotAllocate : row.code);
                ExpectUntouched(record.text, text, "the text read was replaced");
                if (refusing) {
                    Expect(record.count == row.count && record.number == kSentinelWord &&
                               record.size == kSentinelWord && record.radix == kSentinelWord,
                           "a record's outputs were written when its name could not be");
                } else {
                    Expect(record.count == row.countAfter, "a count other than Linux's");
                }
                if (code == 0) {
                    ExpectWritten(record.name, name, row.name);
                    Expect(record.number == row.number && record.size == row.size &&
                               record.radix == row.radix,
                           "a number, size code or radix other than Linux's");
                } else {
                    ExpectUntouched(record.name, name, "a name was written on a failure");
                }
                EndCase();
            }
        }
        gCase.output = nullptr;
        gCase.refusing = false;
    });
}

void RunSizeCheck(unsigned index, const qvcpu::answers::SizeCheckRow& row) {
    Begin("DeviceSizeCheckConvert", index, row.text);
    ForTextStates(row.text, [&](State state) {
        HostString text;
        Held held;
        Prepare(text, held, state, row.text);
        unsigned char record[10];
        memset(record, kSentinel, sizeof(record));
        const unsigned code = DeviceSizeCheckConvert(CpuOf(row.kind), &text, record);
        ExpectCode(code, row.code);
        ExpectUntouched(text, held, "the text read was replaced");
        unsigned char expected[10];
        memset(expected, kSentinel, sizeof(expected));
        Bytes(row.record, expected);
        Expect(SameBytes(record, expected, sizeof(record)), "a record other than Linux's");
        EndCase();
    });
}

// The copy in the argument slot is the DLL's to release, exactly once: afterwards every
// count is as it was before the copy.
void RunRadix(unsigned index, const qvcpu::answers::RadixRow& row) {
    Begin("RadixConvert", index, row.text);
    ForTextStates(row.text, [&](State state) {
        HostString text;
        Held held;
        Prepare(text, held, state, row.text);
        const unsigned live = gManager.Live();
        int value = static_cast<int>(kSentinelWord);
        const unsigned code = RadixConvert(CpuOf(row.kind), text, row.radix, &value);
        ExpectCode(code, row.code);
        Expect(value == (code == 0 ? row.value : static_cast<int>(kSentinelWord)),
               "a value other than Linux's");
        ExpectUntouched(text, held, "the text passed by value changed");
        Expect(gManager.Live() == live, "the copy passed by value was not freed");
        Expect(gManager.Nil()->refs == held.nilRefs,
               "the nil copy passed by value was not released");
        if (state == State::Locked) {
            Expect(gManager.calls.free == held.calls.free + 1,
                   "the copy of a locked string was not released exactly once");
        }
        EndCase();
    });
}

template <class Row, unsigned N>
void RunTable(const Row (&rows)[N], void (*run)(unsigned, const Row&)) {
    for (unsigned i = 0; i < N; ++i) {
        run(i, rows[i]);
    }
}

} // namespace

extern "C" int HostMain() {
    SetUnhandledExceptionFilter(reinterpret_cast<void*>(&OnCrash));
    gCpus[static_cast<unsigned>(Kind::Hvp)] = CommunicationCPUHVP();
    gCpus[static_cast<unsigned>(Kind::Hvq)] = CommunicationCPUHVQ();
    if (!Expect(gCpus[0] != nullptr && gCpus[1] != nullptr, "a factory answered no object")) {
        Flush();
        ExitProcess(1);
    }
    DeviceCheckTableMake2(CpuOf(Kind::Hvq), nullptr, qvcpu::answers::kHvqCpuType);

    RunTable(qvcpu::answers::kConvertRows, RunConvert);
    RunTable(qvcpu::answers::kFormatRows, RunFormat);
    RunTable(qvcpu::answers::kCheckRows, RunCheck);
    RunTable(qvcpu::answers::kSizeCheckRows, RunSizeCheck);
    RunTable(qvcpu::answers::kRadixRows, RunRadix);

    DeleteCPU(CpuOf(Kind::Hvp));
    DeleteCPU(CpuOf(Kind::Hvq));

    // Every string the host made is gone: the manager's books balance.
    gCase = {"end", 0, nullptr, nullptr, nullptr};
    const ManagerCalls& calls = gManager.calls;
    Expect(gManager.Live() == 0, "buffers of the host's manager are still allocated");
    Expect(calls.allocate == calls.free, "Allocate and Free calls do not balance");
    Expect(gManager.Nil()->refs == 2, "the nil string's references do not balance");
    Expect(HeapValidate(GetProcessHeap(), 0, nullptr) != 0, "the process heap does not validate");

    Put("msvc_host: ");
    PutUnsigned(gCases);
    Put(" cases, ");
    PutUnsigned(gChecks);
    Put(" checks, ");
    PutUnsigned(gFaults);
    Put(" faults; manager calls: Allocate ");
    PutUnsigned(calls.allocate);
    Put(", Free ");
    PutUnsigned(calls.free);
    Put(", Reallocate ");
    PutUnsigned(calls.reallocate);
    Put(", GetNilString ");
    PutUnsigned(calls.nil);
    Put(", Clone ");
    PutUnsigned(calls.clone);
    Put("; refused ");
    PutUnsigned(calls.refused);
    Put("\n");
    Flush();
    ExitProcess(gFaults == 0 ? 0 : 1);
}
