// SPDX-License-Identifier: MIT
// Text handed to and taken from hosts: every copy is bounded and always terminated.
#pragma once

#include <cstddef>

namespace vst2fw {

// Copies src into dst, at most capacity - 1 characters, and always writes the terminating zero.
// Nothing is written when dst is null or capacity is 0; a null src copies as an empty text.
// Answers the number of characters copied, without the zero.
std::size_t copyText(char* dst, std::size_t capacity, const char* src);

// Copies src as copyText does, reading no more than capacity - 1 bytes of it, except where a UTF-8
// text fills them: the cut then falls before a last character whose lead byte says it goes on past
// them. A text that is not UTF-8 (judged on those bytes alone) is cut at capacity - 1 bytes.
std::size_t copyTextWholeCharacters(char* dst, std::size_t capacity, const char* src);

// Formats value in fixed-point notation with two decimals, rounding half up on the exact decimal
// digits of the 32-bit value (0.125 gives 0.13, while 0.005, stored as 0.00499999988..., gives 0.00).
// A zero, negative or not, carries no sign. separator stands between the whole and the fractional part.
void formatTwoDecimals(float value, const char* separator, char* out, std::size_t capacity);

}  // namespace vst2fw
