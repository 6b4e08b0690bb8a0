// bench/baseline_parser.h - the least work a parser of mnemonic and number can do.
//
// The yardstick of the parse benchmarks: same table, same first-character index and
// first-match look-up, same number and range rules, but no blanks, no modifiers and no
// module part. A designation outside that grammar is simply refused.
#pragma once

#include "devlib/builtin_tables.h"
#include "devlib/device_rows.h"
#include "devlib/generator_library.h"
#include "support/text.h"

#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <cstddef>
#include <cstdint>

namespace qvcpu::bench {

inline ResultCode BaselineParse(const char16_t* text, Edevcode& out) noexcept {
    // The rows whose Name starts with the text's first character, in table order, through the
    // parser's own first-character index.
    const DeviceTableEntry* table = devlib::kDeviceTable.data();
    const devlib::FirstCharacterIndex& index = devlib::kDeviceTableIndex;
    const char16_t first = ToUpperAscii(text[0]);
    const DeviceTableEntry* row = nullptr;
    std::size_t length = 0;
    for (std::uint8_t r = first < 128 ? index.First[first] : devlib::FirstCharacterIndex::kNoRow;
         r != devlib::FirstCharacterIndex::kNoRow; r = index.Next[r]) {
        length = 1;
        while (length < 5 && table[r].Name[length] != u'\0' &&
               ToUpperAscii(text[length]) == table[r].Name[length]) {
            ++length;
        }
        if ((length == 5 || table[r].Name[length] == u'\0') && text[length] != u'\0') {
            row = &table[r];
            break;
        }
    }
    if (row == nullptr) {
        return kLibraryTextFault;
    }
    std::uint64_t number = 0;
    for (const char16_t* c = text + length; *c != u'\0'; ++c) {
        const char16_t u = ToUpperAscii(*c);
        const std::uint32_t digit = IsDecimalDigit(u)          ? u - u'0'
                                    : (u >= u'A' && u <= u'F') ? u - u'A' + 10u
                                                               : 99u;
        if (digit >= row->Radix) {
            return kLibraryNumberFault;
        }
        number = number * row->Radix + digit;
    }
    const bool inRange = (row->Min1 <= number && number <= row->Max1) ||
                         (row->Min2 < row->Max2 && row->Min2 <= number && number <= row->Max2);
    if (!inRange) {
        return kLibraryNumberFault;
    }
    out = Edevcode{row->Code, 0, static_cast<std::uint32_t>(number), 0, 0, 0, {0, 0}};
    return kOk;
}

} // namespace qvcpu::bench
