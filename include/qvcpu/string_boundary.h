// qvcpu/string_boundary.h - the layout of a string at the plug-in boundary and the steps that
// read, share, write and release one.
//
// A string is one pointer to NUL-terminated UTF-16 data. Immediately before the data sits a
// StringHeader: the string's manager, the data length and the allocated length (characters,
// without the NUL) and a reference count (above 1: shared; below 0: locked, its buffer held
// by its owner). The manager is an object whose first word points to a StringManagerTable,
// the five functions of the platform class library's string manager in their order. Every
// change to a string goes through its own manager, so a string made by one module (with its
// own heap) may be read, written and released by another. A null data pointer is the empty
// string of a zeroed record; a write into it takes the default manager below.
//
// The only platform difference is the calling convention of the manager's functions:
// thiscall (the manager in ECX) on 32-bit Windows, the plain convention elsewhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

// QVCPU_STRING_CALLS_BEGIN and _END enclose declarations of manager functions: GCC applies
// thiscall to a plain function as the class library's compiler applies it to a member
// function, and says so under -Wpedantic.
#if defined(_WIN32) && defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define QVCPU_STRING_CALL __attribute__((thiscall))
#define QVCPU_STRING_CALLS_BEGIN                                                                   \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wattributes\"")
#define QVCPU_STRING_CALLS_END _Pragma("GCC diagnostic pop")
#elif defined(_MSC_VER) && defined(_M_IX86)
#define QVCPU_STRING_CALL __thiscall
#else
#define QVCPU_STRING_CALL
#endif
#if !defined(QVCPU_STRING_CALLS_BEGIN)
#define QVCPU_STRING_CALLS_BEGIN
#define QVCPU_STRING_CALLS_END
#endif

QVCPU_STRING_CALLS_BEGIN

namespace qvcpu::strings {

struct StringManager;

// The header before a string's data.
struct StringHeader {
    StringManager* manager;
    std::int32_t dataLength;  // characters before the NUL
    std::int32_t allocLength; // characters the buffer holds, without the NUL
    std::int32_t refs;        // >1 shared, 1 owned, <0 locked
};

// The manager's functions, in this order. Allocate returns a header for allocLength
// characters and a NUL, with this manager, no text and one reference, or null when it cannot.
// Free releases a header of this manager. Reallocate grows a header that is not shared (one
// reference, or locked), keeping its text; null when it cannot, the old header then left as
// it was.
// GetNilString returns the manager's empty string with one reference for the caller; its
// count never falls to 1, so it reads as shared and is never written or freed. Clone returns
// the manager that new buffers for a string of this manager come from.
struct StringManagerTable {
    StringHeader*(QVCPU_STRING_CALL* Allocate)(StringManager* self, std::int32_t allocLength,
                                               std::int32_t charSize);
    void(QVCPU_STRING_CALL* Free)(StringManager* self, StringHeader* header);
    StringHeader*(QVCPU_STRING_CALL* Reallocate)(StringManager* self, StringHeader* header,
                                                 std::int32_t allocLength, std::int32_t charSize);
    StringHeader*(QVCPU_STRING_CALL* GetNilString)(StringManager* self);
    StringManager*(QVCPU_STRING_CALL* Clone)(StringManager* self);
};

// What the plug-in knows of a manager: its first word. A host's manager may hold more.
struct StringManager {
    const StringManagerTable* table;
};

static_assert(offsetof(StringHeader, manager) == 0);
static_assert(offsetof(StringHeader, dataLength) == sizeof(void*));
static_assert(offsetof(StringHeader, allocLength) == sizeof(void*) + 4);
static_assert(offsetof(StringHeader, refs) == sizeof(void*) + 8);
static_assert(sizeof(void*) != 4 || sizeof(StringHeader) == 16, "four 32-bit words");
static_assert(sizeof(void*) != 8 || sizeof(StringHeader) == 24, "the 64-bit layout, padded");
static_assert(offsetof(StringManagerTable, Allocate) == 0);
static_assert(offsetof(StringManagerTable, Free) == sizeof(void*));
static_assert(offsetof(StringManagerTable, Reallocate) == 2 * sizeof(void*));
static_assert(offsetof(StringManagerTable, GetNilString) == 3 * sizeof(void*));
static_assert(offsetof(StringManagerTable, Clone) == 4 * sizeof(void*));
static_assert(sizeof(StringManagerTable) == 5 * sizeof(void*));
static_assert(offsetof(StringManager, table) == 0);

inline constexpr std::int32_t kCharSize = sizeof(char16_t);

inline StringHeader* HeaderOf(const char16_t* data) noexcept {
    return reinterpret_cast<StringHeader*>(const_cast<char16_t*>(data)) - 1;
}
inline char16_t* DataOf(StringHeader* header) noexcept {
    return reinterpret_cast<char16_t*>(header + 1);
}

// The count is read and changed atomically: copies of one buffer may live in other threads.
inline std::int32_t RefsOf(const StringHeader* header) noexcept {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(header->refs))
        .load(std::memory_order_acquire);
}
inline void AddRef(StringHeader* header) noexcept {
    std::atomic_ref<std::int32_t>(header->refs).fetch_add(1, std::memory_order_relaxed);
}
// Drops one reference; the manager frees the header when the count falls to 0 or below, so a
// locked string is freed by its one release too.
inline void Release(StringHeader* header) noexcept {
    if (std::atomic_ref<std::int32_t>(header->refs).fetch_sub(1, std::memory_order_acq_rel) <= 1) {
        header->manager->table->Free(header->manager, header);
    }
}

// Releases the string at data (null: nothing).
inline void ReleaseData(const char16_t* data) noexcept {
    if (data != nullptr) {
        Release(HeaderOf(data));
    }
}

// The text of data; null reads as empty.
inline std::u16string_view ViewOf(const char16_t* data) noexcept {
    if (data == nullptr) {
        return {};
    }
    return {data, static_cast<std::size_t>(HeaderOf(data)->dataLength)};
}

// The project's default manager: the C heap, one manager for every string it makes. It
// serves the strings the project's hosts make and the writes into a null string.
namespace detail {
inline std::size_t BytesFor(std::int32_t allocLength) noexcept {
    return sizeof(StringHeader) + (static_cast<std::size_t>(allocLength) + 1) * sizeof(char16_t);
}
inline StringHeader* QVCPU_STRING_CALL DefaultAllocate(StringManager* self,
                                                       std::int32_t allocLength,
                                                       std::int32_t charSize) noexcept {
    if (allocLength < 0 || charSize != kCharSize) {
        return nullptr;
    }
    auto* header = static_cast<StringHeader*>(std::malloc(BytesFor(allocLength)));
    if (header != nullptr) {
        *header = {self, 0, allocLength, 1};
        DataOf(header)[0] = u'\0';
    }
    return header;
}
inline void QVCPU_STRING_CALL DefaultFree(StringManager*, StringHeader* header) noexcept {
    std::free(header);
}
inline StringHeader* QVCPU_STRING_CALL DefaultReallocate(StringManager*, StringHeader* header,
                                                         std::int32_t allocLength,
                                                         std::int32_t charSize) noexcept {
    if (allocLength < 0 || charSize != kCharSize) {
        return nullptr;
    }
    auto* grown = static_cast<StringHeader*>(std::realloc(header, BytesFor(allocLength)));
    if (grown != nullptr) {
        grown->allocLength = allocLength;
    }
    return grown;
}
inline StringHeader* QVCPU_STRING_CALL DefaultGetNilString(StringManager* self) noexcept;
inline StringManager* QVCPU_STRING_CALL DefaultClone(StringManager* self) noexcept {
    return self;
}
inline constexpr StringManagerTable kDefaultTable = {
    DefaultAllocate, DefaultFree, DefaultReallocate, DefaultGetNilString, DefaultClone};
inline constinit StringManager defaultManager = {&kDefaultTable};
// The nil string starts with two references, so that the holders' releases never free it.
struct NilString {
    StringHeader header;
    char16_t nul[4];
};
inline constinit NilString defaultNil = {{&defaultManager, 0, 0, 2}, {}};
inline StringHeader* QVCPU_STRING_CALL DefaultGetNilString(StringManager*) noexcept {
    AddRef(&defaultNil.header);
    return &defaultNil.header;
}
} // namespace detail

inline StringManager* DefaultManager() noexcept {
    return &detail::defaultManager;
}
// The default manager's nil string, with one reference for the caller.
inline char16_t* DefaultNil() noexcept {
    return DataOf(detail::DefaultGetNilString(DefaultManager()));
}

// Makes a string of text from manager: its data with one reference, or null when the manager
// cannot allocate. An empty text gets the manager's nil string.
inline char16_t* Make(StringManager* manager, std::u16string_view text) noexcept {
    const auto length = static_cast<std::int32_t>(text.size());
    StringHeader* header = length == 0 ? manager->table->GetNilString(manager)
                                       : manager->table->Allocate(manager, length, kCharSize);
    if (header == nullptr) {
        return nullptr;
    }
    char16_t* data = DataOf(header);
    if (length != 0) {
        std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
        data[length] = u'\0';
        header->dataLength = length;
    }
    return data;
}

// One more owner of the string at data (not null): the same buffer with one more reference,
// or, when it is locked or its manager clones to another, a copy from the clone. Null when
// the copy cannot be allocated.
inline char16_t* Share(char16_t* data) noexcept {
    StringHeader* header = HeaderOf(data);
    StringManager* clone = header->manager->table->Clone(header->manager);
    if (RefsOf(header) >= 0 && clone == header->manager) {
        AddRef(header);
        return data;
    }
    return Make(clone, ViewOf(data));
}

// Makes the string in slot writable for length characters (length > 0), its first keep
// characters (at most its length and length) kept, and returns its buffer; null when a
// manager cannot allocate, the string then unchanged.
//   - null data: a new buffer from the default manager;
//   - shared or nil: a new buffer from the manager's Clone(); the old header is left to the
//     caller in *old, to release once the new text is in (so text read from it stays valid);
//   - too short: grown with the manager's Reallocate;
//   - otherwise (a locked string too) the buffer itself.
inline char16_t* BeginWrite(char16_t*& slot, std::int32_t length, std::int32_t keep,
                            StringHeader** old) noexcept {
    *old = nullptr;
    if (slot == nullptr) {
        StringManager* manager = DefaultManager();
        StringHeader* fresh = manager->table->Allocate(manager, length, kCharSize);
        if (fresh == nullptr) {
            return nullptr;
        }
        slot = DataOf(fresh);
        return slot;
    }
    StringHeader* header = HeaderOf(slot);
    if (RefsOf(header) > 1) {
        StringManager* clone = header->manager->table->Clone(header->manager);
        StringHeader* fresh = clone->table->Allocate(clone, length, kCharSize);
        if (fresh == nullptr) {
            return nullptr;
        }
        std::memcpy(DataOf(fresh), slot, static_cast<std::size_t>(keep) * sizeof(char16_t));
        *old = header;
        slot = DataOf(fresh);
        return slot;
    }
    if (header->allocLength < length) {
        StringHeader* grown =
            header->manager->table->Reallocate(header->manager, header, length, kCharSize);
        if (grown == nullptr) {
            return nullptr;
        }
        slot = DataOf(grown);
    }
    return slot;
}

// Ends a write of BeginWrite: the length and the NUL set, the old header released.
inline void EndWrite(char16_t* data, std::int32_t length, StringHeader* old) noexcept {
    HeaderOf(data)->dataLength = length;
    data[length] = u'\0';
    if (old != nullptr) {
        Release(old);
    }
}

// Empties the string in slot: released, with its manager's nil string attached; a locked
// string is emptied in place. A null or empty string is left as it is.
inline void Empty(char16_t*& slot) noexcept {
    if (slot == nullptr) {
        return;
    }
    StringHeader* header = HeaderOf(slot);
    if (header->dataLength == 0) {
        return;
    }
    if (RefsOf(header) < 0) {
        EndWrite(slot, 0, nullptr);
        return;
    }
    StringManager* manager = header->manager;
    Release(header);
    slot = DataOf(manager->table->GetNilString(manager));
}

// Sets the string in slot to the pieces joined, through its own manager; false when a
// manager cannot allocate, the string then unchanged. A piece may lie in the string's own
// buffer only when it is the one piece.
inline bool Write(char16_t*& slot, std::initializer_list<std::u16string_view> pieces) noexcept {
    std::size_t total = 0;
    for (const std::u16string_view piece : pieces) {
        total += piece.size();
    }
    if (total == 0) {
        Empty(slot);
        return true;
    }
    if (total > INT32_MAX - 1) {
        return false;
    }
    const auto length = static_cast<std::int32_t>(total);
    StringHeader* old = nullptr;
    char16_t* buffer = BeginWrite(slot, length, 0, &old);
    if (buffer == nullptr) {
        return false;
    }
    char16_t* at = buffer;
    for (const std::u16string_view piece : pieces) {
        // An empty piece may have no data at all. memmove: a single piece may be part of the
        // buffer written in place.
        if (!piece.empty()) {
            std::memmove(at, piece.data(), piece.size() * sizeof(char16_t));
            at += piece.size();
        }
    }
    EndWrite(buffer, length, old);
    return true;
}

// Appends tail to the string in slot through its own manager; false when a manager cannot
// allocate, the string then unchanged. tail may lie in the string's own buffer.
inline bool Append(char16_t*& slot, std::u16string_view tail) noexcept {
    if (tail.empty()) {
        return true;
    }
    const std::u16string_view head = ViewOf(slot);
    if (tail.size() > static_cast<std::size_t>(INT32_MAX - 1) - head.size()) {
        return false;
    }
    // Where the tail is part of the buffer, it is found again by its offset once the buffer
    // has grown.
    const char16_t* const before = slot;
    const bool inside =
        before != nullptr && tail.data() >= before && tail.data() < before + head.size();
    const std::size_t offset = inside ? static_cast<std::size_t>(tail.data() - before) : 0;
    const auto kept = static_cast<std::int32_t>(head.size());
    const auto length = static_cast<std::int32_t>(head.size() + tail.size());
    StringHeader* old = nullptr;
    char16_t* buffer = BeginWrite(slot, length, kept, &old);
    if (buffer == nullptr) {
        return false;
    }
    // A fork keeps the old buffer alive until EndWrite, so the tail is read from it there.
    const char16_t* from = inside && old == nullptr ? buffer + offset : tail.data();
    std::memcpy(buffer + kept, from, tail.size() * sizeof(char16_t));
    EndWrite(buffer, length, old);
    return true;
}

} // namespace qvcpu::strings

QVCPU_STRING_CALLS_END
