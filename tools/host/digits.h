// host/digits.h - digit values for the number and record texts that the host-side tools read.
//
// The one digit reader of tools/: the command-line host reads CPU types and record bytes
// with it.
#pragma once

namespace qvcpu::host {

// The value of c as a hexadecimal digit (0-9, a-f, A-F), or -1 for a character that is none;
// a decimal digit is one whose value is below 10.
constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace qvcpu::host
