// qvcpu/cstring.h - the wide string that crosses the plug-in boundary.
//
// CString is exactly one pointer wide so that it fills one word of a host record
// (DeviceCheckRecord holds two of them in place). The pointer is null for the empty
// string or addresses a NUL-terminated UTF-16 text in storage from the C runtime heap,
// so a string made on one side of the boundary may be assigned or destroyed on the
// other. An object whose bytes are all zero is a valid empty string.
//
// Allocation failure throws std::bad_alloc. Header only; depends on the standard
// library alone.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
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

    CString& operator=(const CString& other) {
        if (this != &other) {
            Assign(other.View());
        }
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        if (this != &other) {
            std::free(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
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
        const std::size_t length = GetLength();
        char16_t* joined = Allocate(length + tail.size());
        if (length != 0) {
            std::memcpy(joined, text_, length * sizeof(char16_t));
        }
        if (!tail.empty()) {
            std::memcpy(joined + length, tail.data(), tail.size() * sizeof(char16_t));
        }
        joined[length + tail.size()] = u'\0';
        std::free(text_);
        text_ = joined;
        return *this;
    }

    // Number of UTF-16 units before the terminating NUL.
    int GetLength() const noexcept { return static_cast<int>(View().size()); }
    bool IsEmpty() const noexcept { return text_ == nullptr || text_[0] == u'\0'; }
    // Never null: the empty string reads as u"".
    const char16_t* GetString() const noexcept { return text_ != nullptr ? text_ : u""; }
    std::u16string_view View() const noexcept { return View(text_); }
    operator std::u16string_view() const noexcept { return View(); } // NOLINT
    void Empty() noexcept {
        std::free(text_);
        text_ = nullptr;
    }

    friend bool operator==(const CString& a, const CString& b) noexcept {
        return a.View() == b.View();
    }
    friend bool operator==(const CString& a, std::u16string_view b) noexcept {
        return a.View() == b;
    }
    friend bool operator==(const CString& a, const char16_t* b) noexcept {
        return a.View() == View(b);
    }
    friend CString operator+(const CString& a, std::u16string_view b) {
        CString joined(a);
        joined += b;
        return joined;
    }

private:
    static std::u16string_view View(const char16_t* text) noexcept {
        return text != nullptr ? std::u16string_view(text) : std::u16string_view();
    }
    static char16_t* Allocate(std::size_t length) {
        void* storage = std::malloc((length + 1) * sizeof(char16_t));
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<char16_t*>(storage);
    }
    void Assign(std::u16string_view text) {
        if (text.empty()) {
            Empty();
            return;
        }
        char16_t* copy = Allocate(text.size());
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
        copy[text.size()] = u'\0';
        std::free(text_);
        text_ = copy;
    }

    char16_t* text_ = nullptr;
};

static_assert(sizeof(CString) == sizeof(void*), "CString fills exactly one record word");

} // namespace qvcpu
