// qvcpu/cstring.h - the wide string that crosses the plug-in boundary.
//
// CString is exactly one pointer wide so that it fills one word of a host record. The
// pointer is null for the empty string or addresses a NUL-terminated UTF-16 text on the C
// runtime heap, so a string made on one side of the boundary may be assigned or destroyed on
// the other. An object whose bytes are all zero is a valid empty string. Allocation failure
// throws std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

namespace qvcpu {

class CString {
public:
    CString() noexcept = default;
    // Implicit, so that a literal or a view is accepted wherever a CString is expected.
    CString(const char16_t* text) : CString(View(text)) {} // NOLINT(google-explicit-constructor)
    CString(std::u16string_view text) { Assign(text); }    // NOLINT(google-explicit-constructor)
    CString(const CString& other) : CString(other.View()) {}
    CString(CString&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    ~CString() { std::free(text_); }

    // Each assignment takes the new text before it frees the old, so a string may be
    // assigned (or appended) to itself.
    CString& operator=(const CString& other) {
        Assign(other.View());
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        Replace(std::exchange(other.text_, nullptr));
        return *this;
    }
    CString& operator=(const char16_t* text) {
        Assign(View(text));
        return *this;
    }
    CString& operator=(std::u16string_view text) {
        Assign(text);
        return *this;
    }
    CString& operator+=(std::u16string_view tail) {
        Replace(Join(View(), tail));
        return *this;
    }

    // Number of UTF-16 units before the terminating NUL.
    int GetLength() const noexcept { return static_cast<int>(View().size()); }
    // Never null: the empty string reads as u"".
    const char16_t* GetString() const noexcept { return text_ != nullptr ? text_ : u""; }
    std::u16string_view View() const noexcept { return View(text_); }
    operator std::u16string_view() const noexcept { return View(); } // NOLINT
    void Empty() noexcept { Replace(nullptr); }

    friend bool operator==(const CString& a, std::u16string_view b) noexcept {
        return a.View() == b;
    }

private:
    static std::u16string_view View(const char16_t* text) noexcept {
        return text != nullptr ? std::u16string_view(text) : std::u16string_view();
    }
    // A new heap text of head, tail and a NUL.
    static char16_t* Join(std::u16string_view head, std::u16string_view tail) {
        void* storage = std::malloc((head.size() + tail.size() + 1) * sizeof(char16_t));
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        auto* text = static_cast<char16_t*>(storage);
        *std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), text)) = u'\0';
        return text;
    }
    void Assign(std::u16string_view text) { Replace(text.empty() ? nullptr : Join(text, {})); }
    void Replace(char16_t* text) noexcept {
        std::free(text_);
        text_ = text;
    }

    char16_t* text_ = nullptr;
};

static_assert(sizeof(CString) == sizeof(void*), "CString fills exactly one record word");

} // namespace qvcpu
