// tests/devlib/devlib_test_support.h - what the devlib tests add to the shared record helpers.
//
// Rows of the table-driven tests print themselves with the shared helpers, so a failing row
// names its text and the record it expected.
#pragma once

#include "../support/records.h"

#include <cstring>
#include <string>
#include <string_view>

namespace qvcpu::testing {

// A copy of a view into a packed table row, which may start at an odd address; the byte copy
// is valid there, a character-wise read is not.
inline std::u16string CopyOfView(std::u16string_view view) {
    std::u16string text(view.size(), u'\0');
    if (!view.empty()) {
        std::memcpy(text.data(), view.data(), view.size() * sizeof(char16_t));
    }
    return text;
}

} // namespace qvcpu::testing
