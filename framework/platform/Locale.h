// SPDX-License-Identifier: MIT
// The user's number formatting, read once when the library is loaded.
#pragma once

namespace vst2fw {

// The decimal separator of the user's locale (at most a few bytes of UTF-8), "." where the locale
// gives none. The host process's own locale is neither read nor changed.
const char* userDecimalSeparator();

}  // namespace vst2fw
