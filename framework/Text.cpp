// SPDX-License-Identifier: MIT
#include "Text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vst2fw {

namespace {

// The length of the UTF-8 sequence that starts with lead; 0 for a byte that starts none.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the first `available` bytes of a sequence of `length` bytes at text may belong to a
// well-formed one: no overlong form, no surrogate, nothing above U+10FFFF. Reads those bytes only.
bool wellFormedSequenceStart(const unsigned char* text, std::size_t length, std::size_t available) {
    const unsigned char lead = text[0];
    for (std::size_t k = 1; k < length && k < available; ++k) {
        const unsigned char byte = text[k];
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (k == 1 && lead == 0xE0) low = 0xA0;
        if (k == 1 && lead == 0xED) high = 0x9F;
        if (k == 1 && lead == 0xF0) low = 0x90;
        if (k == 1 && lead == 0xF4) high = 0x8F;
        if (byte < low || byte > high) return false;
    }
    return true;
}

}  // namespace

std::size_t copyText(char* dst, std::size_t capacity, const char* src) {
    if (dst == nullptr || capacity == 0) return 0;
    std::size_t n = 0;
    if (src != nullptr) {
        while (n + 1 < capacity && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    return n;
}

std::size_t copyTextWholeCharacters(char* dst, std::size_t capacity, const char* src) {
    if (dst == nullptr || capacity == 0) return 0;
    const std::size_t copied = copyText(dst, capacity, src);
    if (copied + 1 < capacity) return copied;  // ended at its terminator: whole
    // The text fills the room. Whether it goes on is not looked at: only the copied bytes are judged.
    const auto* text = reinterpret_cast<const unsigned char*>(dst);
    std::size_t whole = 0;
    while (whole < copied) {
        const std::size_t length = utf8SequenceLength(text[whole]);
        const std::size_t available = copied - whole;
        if (length == 0 || !wellFormedSequenceStart(text + whole, length, available))
            return copied;              // not UTF-8: cut where it fell
        if (length > available) break;  // the character at the cut
        whole += length;
    }
    dst[whole] = '\0';
    return whole;
}

void formatTwoDecimals(float value, const char* separator, char* out, std::size_t capacity) {
    if (std::isnan(value)) {
        copyText(out, capacity, "nan");
        return;
    }
    if (std::isinf(value)) {
        copyText(out, capacity, value > 0 ? "inf" : "-inf");
        return;
    }
    // A float has 24 significant bits and 100 needs 7, so value * 100 is exact in a double: the
    // rounding below sees the exact decimal digits of the 32-bit value.
    const double hundredths = std::fabs(static_cast<double>(value)) * 100.0;
    double whole = std::floor(hundredths);
    if (hundredths - whole >= 0.5) whole += 1.0;
    constexpr double kLargestExactCount = 9007199254740992.0;  // 2^53
    char digits[64];
    if (whole < kLargestExactCount) {
        const auto count = static_cast<std::uint64_t>(whole);
        std::snprintf(digits, sizeof digits, "%s%llu%s%02u", (value < 0 && count != 0) ? "-" : "",
                      static_cast<unsigned long long>(count / 100), separator, static_cast<unsigned>(count % 100));
    } else {
        // Values this large are whole numbers: no fractional digit to round.
        std::snprintf(digits, sizeof digits, "%s%.0f%s00", value < 0 ? "-" : "", std::fabs(static_cast<double>(value)),
                      separator);
    }
    copyText(out, capacity, digits);
}

}  // namespace vst2fw
