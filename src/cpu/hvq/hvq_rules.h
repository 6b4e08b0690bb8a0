// cpu/hvq/hvq_rules.h - what the HVQ kind decides by itself, from a text or from a module's
// record, before and after the module answers; the explanations read the same rules.
#pragma once

#include <qvcpu/records.h>

#include <cstdint>
#include <string_view>

namespace qvcpu {

// ModifierFlags bit 6: the device takes a lead number. The plain forms accept no other
// modifier bit.
inline constexpr std::uint16_t kLeadNumberCapable = 0x0040;

// Whether a module's record carries a modifier that a plain record has no room for: any
// modifier flag but the lead-number mark, or byte 14 set.
constexpr bool HvqPlainRecordHasModifiers(const Edevcode& device) noexcept {
    return device.Reserved[0] != 0 || (device.ModifierFlags & ~kLeadNumberCapable) != 0;
}

// Whether the HVQ kind's pre-processing (splitting off a lead number, rewriting a block
// file register) can change a text: it holds a TAB, or it begins with ER (a block file
// register) and holds a backslash. Any other text reaches the module as it stands.
constexpr bool HvqPreprocesses(bool tab, bool beginsWithER, bool backslash) noexcept {
    return tab || (beginsWithER && backslash);
}

// The same over a whole text.
constexpr bool HvqPreprocesses(std::u16string_view text) noexcept {
    return HvqPreprocesses(text.find(u'\t') != std::u16string_view::npos, text.starts_with(u"ER"),
                           text.find(u'\\') != std::u16string_view::npos);
}

} // namespace qvcpu
