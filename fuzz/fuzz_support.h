// fuzz/fuzz_support.h - what the fuzz targets add to the test support: the property check and
// the input reader.
//
// A broken property prints what broke and aborts, so libFuzzer keeps the input as a crash
// and the corpus replay fails the same way as a sanitizer report does. Records, sentinels and
// printers are the tests' own (tests/support).
#pragma once

#include "support/records.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define QVCPU_FUZZ_CHECK(condition, ...)                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n  ", __FILE__, __LINE__,             \
                         #condition);                                                              \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace qvcpu::testing {

// Reads the input front to back; past the end every read gives zero bytes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        }
        return value;
    }
    // The bytes not read yet.
    const std::uint8_t* Rest() const { return data_ + pos_; }
    std::size_t RestSize() const { return size_ - pos_; }
    // The rest as UTF-16 units, little-endian; an odd last byte is dropped.
    std::u16string RestText() const {
        std::u16string text(RestSize() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(Rest()[2 * i] | Rest()[2 * i + 1] << 8);
        }
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace qvcpu::testing
