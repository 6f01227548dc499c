// SPDX-License-Identifier: MIT
// UTF-8 as Unicode defines its well-formed byte sequences: no overlong form, no surrogate, nothing
// above U+10FFFF. Texts cross the VST 2 interface as bytes; the plug-in side and the host side judge
// them with these same rules. Header-only and free of the framework, so that hosts may use it too.
#pragma once

#include <cstddef>

namespace utf8 {

// The length of the sequence that starts with lead; 0 for a byte that starts none.
constexpr std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether byte may stand at position `at` (1 to 3) of a sequence that starts with lead. The second
// byte after four of the leads has a narrower range: that is where overlong forms, surrogates and
// code points above U+10FFFF are ruled out.
constexpr bool continues(unsigned char lead, std::size_t at, unsigned char byte) {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (at == 1 && lead == 0xE0) low = 0xA0;
    if (at == 1 && lead == 0xED) high = 0x9F;
    if (at == 1 && lead == 0xF0) low = 0x90;
    if (at == 1 && lead == 0xF4) high = 0x8F;
    return byte >= low && byte <= high;
}

// Whether the `available` bytes at text (at least one) may open a well-formed sequence: a lead byte
// followed by bytes that may continue it, as many of them as the sequence or `available` allows.
// Reads no byte past either, so a sequence cut short by the end of the bytes is judged on what is there.
constexpr bool opensSequence(const unsigned char* text, std::size_t available) {
    const std::size_t length = sequenceLength(text[0]);
    if (length == 0) return false;
    for (std::size_t at = 1; at < length && at < available; ++at)
        if (!continues(text[0], at, text[at])) return false;
    return true;
}

// The length of the well-formed sequence at text when it lies whole within the `available` bytes
// (at least one); 0 where there is none.
constexpr std::size_t wholeSequenceLength(const unsigned char* text, std::size_t available) {
    const std::size_t length = sequenceLength(text[0]);
    return length != 0 && length <= available && opensSequence(text, length) ? length : 0;
}

}  // namespace utf8
