// SPDX-License-Identifier: MIT
#include "Locale.h"

#include <langinfo.h>
#include <locale.h>

#include "../Text.h"

namespace vst2fw {
namespace {

struct Separator {
    char text[8] = ".";

    Separator() {
        // newlocale with "" resolves LC_ALL, LC_NUMERIC and LANG as the C library does, into a locale
        // object of our own, leaving the process's global locale alone.
        locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (user == static_cast<locale_t>(0)) return;
        const char* radix = nl_langinfo_l(RADIXCHAR, user);
        if (radix != nullptr && radix[0] != '\0') copyText(text, sizeof text, radix);
        freelocale(user);
    }
};

const Separator kUserSeparator;

}  // namespace

const char* userDecimalSeparator() { return kUserSeparator.text; }

}  // namespace vst2fw
