// tests/support/counting_string_manager.h - a string manager of a host's own that counts its
// calls and can be told to fail, and the string states a host's record may hold.
//
// Free of GoogleTest, so that fuzz harnesses may use it too.
#pragma once

#include <qvcpu/cstring.h>
#include <qvcpu/string_boundary.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

QVCPU_STRING_CALLS_BEGIN

namespace qvcpu::testing {

// A manager on the C heap, apart from the default one: each header it makes carries its
// address, so a test sees which manager a string came from. Not for use by two threads.
class CountingStringManager {
    strings::StringManager base_; // first: the manager's first word is its table

public:
    CountingStringManager() noexcept : base_{&kTable} { nil_.header.manager = &base_; }
    CountingStringManager(const CountingStringManager&) = delete;
    CountingStringManager& operator=(const CountingStringManager&) = delete;

    strings::StringManager& manager() noexcept { return base_; }
    bool Owns(const char16_t* data) const noexcept {
        return data != nullptr && strings::HeaderOf(data)->manager == &base_;
    }
    // Allocate and Reallocate answer null while failing is set.
    bool failing = false;

    int allocates = 0;
    int frees = 0;
    int reallocates = 0;
    int nils = 0;
    int clones = 0;
    int live = 0; // headers allocated and not yet freed
    std::int32_t NilRefs() const noexcept { return nil_.header.refs; }
    const char16_t* NilData() noexcept { return strings::DataOf(&nil_.header); }

private:
    static CountingStringManager& Of(strings::StringManager* self) noexcept {
        return *reinterpret_cast<CountingStringManager*>(self);
    }
    static std::size_t Bytes(std::int32_t allocLength) noexcept {
        return sizeof(strings::StringHeader) +
               (static_cast<std::size_t>(allocLength) + 1) * sizeof(char16_t);
    }
    static strings::StringHeader* QVCPU_STRING_CALL Allocate(strings::StringManager* self,
                                                             std::int32_t allocLength,
                                                             std::int32_t) noexcept {
        CountingStringManager& m = Of(self);
        ++m.allocates;
        if (m.failing) {
            return nullptr;
        }
        auto* header = static_cast<strings::StringHeader*>(std::malloc(Bytes(allocLength)));
        *header = {self, 0, allocLength, 1};
        strings::DataOf(header)[0] = u'\0';
        ++m.live;
        return header;
    }
    static void QVCPU_STRING_CALL Free(strings::StringManager* self,
                                       strings::StringHeader* header) noexcept {
        CountingStringManager& m = Of(self);
        ++m.frees;
        if (header == &m.nil_.header) {
            std::abort(); // the nil string is never freed
        }
        --m.live;
        std::free(header);
    }
    static strings::StringHeader* QVCPU_STRING_CALL Reallocate(strings::StringManager* self,
                                                               strings::StringHeader* header,
                                                               std::int32_t allocLength,
                                                               std::int32_t) noexcept {
        CountingStringManager& m = Of(self);
        ++m.reallocates;
        if (m.failing) {
            return nullptr;
        }
        auto* grown = static_cast<strings::StringHeader*>(std::realloc(header, Bytes(allocLength)));
        grown->allocLength = allocLength;
        return grown;
    }
    static strings::StringHeader* QVCPU_STRING_CALL
    GetNilString(strings::StringManager* self) noexcept {
        CountingStringManager& m = Of(self);
        ++m.nils;
        strings::AddRef(&m.nil_.header);
        return &m.nil_.header;
    }
    static strings::StringManager* QVCPU_STRING_CALL Clone(strings::StringManager* self) noexcept {
        ++Of(self).clones;
        return self;
    }
    static constexpr strings::StringManagerTable kTable = {Allocate, Free, Reallocate, GetNilString,
                                                           Clone};

    struct {
        strings::StringHeader header;
        char16_t nul[4];
    } nil_ = {{nullptr, 0, 0, 2}, {}};
};

QVCPU_STRING_CALLS_END

// The states of a string in a host's record that the plug-in must meet.
enum class StringState {
    kText,     // owned, with room for the answer
    kNil,      // the manager's nil string
    kShared,   // one buffer, two owners
    kLocked,   // count below 0: written in place, never replaced
    kTooShort, // owned, with less room than the answer
    kNull,     // zeroed memory
};

inline const char* StateName(StringState state) {
    switch (state) {
    case StringState::kText:
        return "text";
    case StringState::kNil:
        return "nil";
    case StringState::kShared:
        return "shared";
    case StringState::kLocked:
        return "locked";
    case StringState::kTooShort:
        return "too short";
    case StringState::kNull:
        return "null";
    }
    return "?";
}

// A text long enough to hold every answer the tests ask for, and one too short for any.
inline constexpr std::u16string_view kRoomyText = u"a text with room for every answer";
inline constexpr std::u16string_view kShortText = u"?";

// A string of state from manager; for kShared, other receives the second owner.
inline CString MakeString(StringState state, CountingStringManager& manager, CString& other) {
    switch (state) {
    case StringState::kText:
        return CString(kRoomyText, manager.manager());
    case StringState::kNil:
        return CString(u"", manager.manager());
    case StringState::kShared: {
        CString first(kRoomyText, manager.manager());
        other = first;
        return first;
    }
    case StringState::kLocked: {
        CString locked(kRoomyText, manager.manager());
        strings::HeaderOf(locked.Data())->refs = -1;
        return locked;
    }
    case StringState::kTooShort:
        return CString(kShortText, manager.manager());
    case StringState::kNull:
        break;
    }
    return CString::Adopt({nullptr});
}

} // namespace qvcpu::testing
