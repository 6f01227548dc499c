// SPDX-License-Identifier: MIT
#include <windows.h>

#include "../Text.h"
#include "Locale.h"

namespace vst2fw {
namespace {

// Holds the decimal separator; it starts as "." and keeps that unless the locale gives a non-empty
// answer.
struct Separator {
    char text[8] = ".";

    // Asks Windows for the user's default locale, not the thread's. A failed call or an empty
    // answer leaves the "." in place.
    Separator() {
        char separator[8] = {};
        if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) > 0 &&
            separator[0] != '\0')
            copyText(text, sizeof text, separator);
    }
};

const Separator kUserSeparator;

}  // namespace

const char* userDecimalSeparator() { return kUserSeparator.text; }

}  // namespace vst2fw
