// cpu/hvq/hvq_text.h - which texts the HVQ kind pre-processes before its module reads them.
#pragma once

#include <string_view>

namespace qvcpu {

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
