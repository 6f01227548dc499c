// SPDX-License-Identifier: MIT
#include "Text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "vst2/utf8.h"

namespace vst2fw {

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
        const std::size_t available = copied - whole;
        if (!utf8::opensSequence(text + whole, available)) return copied;  // not UTF-8: cut where it fell
        const std::size_t length = utf8::sequenceLength(text[whole]);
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
