// qvcpu/cstring.h - the wide string that crosses the plug-in boundary.
//
// CString is the platform class library's reference-counted string: one pointer to
// NUL-terminated UTF-16 data, with the string's manager, lengths and count in the header
// before it (qvcpu/string_boundary.h). It fills one word of a host record. Copies share one
// buffer; a write to a shared string copies it first. Every change goes through the
// string's own manager, so a string made by a host with its own manager may be written by
// the plug-in and released by the host, and the other way round. Every CString this header
// makes holds a manager's string (the default manager's nil string when empty), so what the
// plug-in writes into it comes from this side's manager. A null data pointer (a zeroed
// record) is a valid empty string too; a write into it takes the writer's default manager,
// which the string then carries: one that the plug-in filled so is to be released before
// the plug-in is unloaded.
//
// The members that allocate throw std::bad_alloc when the manager cannot; Set, Append,
// Empty, Detach and the destructor never throw (Set and Append answer false instead).
#pragma once

#include <qvcpu/string_boundary.h>

#include <cstddef>
#include <initializer_list>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qvcpu {

// A string passed by value, as the platform class library's compiler passes its string
// object: the one-word object itself in the argument slot. Trivially copyable, so every
// compiler passes it the same way; the callee owns the counted reference it carries and
// releases it once through its manager. CString::Pass() and CString::Detach() make one.
struct CStringArg {
    char16_t* data; // the string's data, or null for the empty string
};
static_assert(sizeof(CStringArg) == sizeof(void*) && std::is_trivially_copyable_v<CStringArg>);

class CString {
public:
    CString() noexcept : data_(strings::DefaultNil()) {}
    // Implicit, so that a literal or a view is accepted wherever a CString is expected.
    CString(const char16_t* text) : CString(View(text)) {} // NOLINT(google-explicit-constructor)
    CString(std::u16string_view text)                      // NOLINT(google-explicit-constructor)
        : data_(Checked(strings::Make(strings::DefaultManager(), text))) {}
    // A string of text from manager (an empty text: the manager's nil string).
    CString(std::u16string_view text, strings::StringManager& manager)
        : data_(Checked(strings::Make(&manager, text))) {}
    CString(const CString& other)
        : data_(other.data_ ? Checked(strings::Share(other.data_)) : strings::DefaultNil()) {}
    // The moved-from string holds the nil string.
    CString(CString&& other) noexcept : data_(std::exchange(other.data_, strings::DefaultNil())) {}
    ~CString() { strings::ReleaseData(data_); }

    // Takes over the reference that arg carries (a callee's by-value text); null data stays
    // null.
    static CString Adopt(CStringArg arg) noexcept { return CString(arg.data); }
    // Gives up this string's reference to the caller; this string then holds the nil string.
    CStringArg Detach() noexcept { return {std::exchange(data_, strings::DefaultNil())}; }
    // A counted reference for a by-value parameter (RadixConvert): the callee releases it,
    // this string keeps its own.
    CStringArg Pass() const { return CString(*this).Detach(); }

    CString& operator=(const CString& other) {
        if (this != &other) {
            CString copy(other);
            std::swap(data_, copy.data_);
        }
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        std::swap(data_, other.data_);
        return *this;
    }
    CString& operator=(const char16_t* text) { return *this = View(text); }
    CString& operator=(std::u16string_view text) {
        Throw(Set(text));
        return *this;
    }
    CString& operator+=(std::u16string_view tail) {
        Throw(Append(tail));
        return *this;
    }

    // Sets the text through the string's own manager (copy-on-write); false when the
    // manager cannot allocate, the string then unchanged. text may be part of this string.
    bool Set(std::u16string_view text) noexcept { return strings::Write(data_, {text}); }
    // Sets the text to the pieces joined; no piece may be part of this string.
    bool Set(std::initializer_list<std::u16string_view> pieces) noexcept {
        return strings::Write(data_, pieces);
    }
    // Appends tail (which may be part of this string); false as Set.
    bool Append(std::u16string_view tail) noexcept { return strings::Append(data_, tail); }
    // Releases the text and holds the manager's nil string; a locked string is emptied in
    // place.
    void Empty() noexcept { strings::Empty(data_); }

    // Number of UTF-16 units of the text (the header's data length).
    int GetLength() const noexcept { return static_cast<int>(View().size()); }
    // Never null: the empty string reads as u"".
    const char16_t* GetString() const noexcept { return data_ != nullptr ? data_ : u""; }
    std::u16string_view View() const noexcept { return strings::ViewOf(data_); }
    operator std::u16string_view() const noexcept { return View(); } // NOLINT
    // The data pointer itself: null only for a string of zeroed memory.
    const char16_t* Data() const noexcept { return data_; }

    friend bool operator==(const CString& a, std::u16string_view b) noexcept {
        return a.View() == b;
    }

private:
    explicit CString(char16_t* data) noexcept : data_(data) {}
    static std::u16string_view View(const char16_t* text) noexcept {
        return text != nullptr ? std::u16string_view(text) : std::u16string_view();
    }
    static char16_t* Checked(char16_t* data) {
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        return data;
    }
    static void Throw(bool written) {
        if (!written) {
            throw std::bad_alloc();
        }
    }

    char16_t* data_ = nullptr;
};

static_assert(sizeof(CString) == sizeof(void*), "CString fills exactly one record word");

} // namespace qvcpu
