// support/text.cpp - locale-independent number reading.
#include "support/text.h"

#include <cstdint>
#include <limits>

namespace qvcpu {

// Reads signed numbers from UTF-16 text and splits a device text at its first TAB. SplitLeadNumber
// gives the part before the TAB to WideToLong in base 10 and uses the offset where reading stopped
// to tell whether that part was a number and nothing else.
std::int32_t WideToLong(std::u16string_view text, int base, std::size_t* end) noexcept {
    if (end != nullptr) {
        *end = 0;
    }
    if (base != 0 && (base < 2 || base > 36)) {
        return 0;
    }
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (base == 0) {
        // The 0 is not skipped: it counts as a digit, so a lone 0 reads as the number 0.
        base = i < text.size() && text[i] == u'0' ? 8 : 10;
    }
    // Accumulate the magnitude, saturating just past the 32-bit range.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    const std::size_t digits = i;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base) {
            break;
        }
        magnitude =
            magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Capping in each round keeps the next product within 64 bits, while the loop still runs
        // past the remaining digits for end.
        if (magnitude > kLimit) {
            magnitude = kLimit + 1;
        }
    }
    if (end != nullptr && i > digits) {
        *end = i;
    }
    if (negative) {
        // A magnitude of 2147483648 has no positive 32-bit form, so the minimum is returned
        // without negating.
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                                   : -static_cast<std::int32_t>(magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(magnitude);
}

LeadNumberSplit SplitLeadNumber(std::u16string_view text) noexcept {
    LeadNumberSplit split;
    const std::size_t tab = text.find(u'\t');
    if (tab == std::u16string_view::npos) {
        split.body = text;
        return split;
    }
    const std::u16string_view lead = text.substr(0, tab);
    std::size_t end = 0;
    // A lead of -1 becomes 0xFFFFFFFF, equal to kNoLeadNumber; number tells the two apart.
    split.value = static_cast<std::uint32_t>(WideToLong(lead, 10, &end));
    split.body = text.substr(tab + 1);
    // An empty lead has end 0 and size 0, hence the first test.
    split.number = end != 0 && end == lead.size();
    return split;
}

} // namespace qvcpu
