// SPDX-License-Identifier: MIT
// The display text's decimal separator under the user's locale.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "PluginFixture.h"

using namespace testhost;

// The display's decimal separator comes from the user's locale when the library is loaded, and the
// host process's own locale is left as it was.
TEST(DisplayLocale, CommaLocaleShowsCommaAndLeavesTheHostLocale) {
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(german, static_cast<locale_t>(0)) << "the de_DE.UTF-8 locale must be generated (scripts/install-deps.sh)";
    freelocale(german);

    // A copy under another name is loaded afresh, so it reads the locale now.
    const auto dir = std::filesystem::temp_directory_path() / ("tavrin-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto copy = dir / "Tavrin-comma.so";
    std::filesystem::copy_file(pluginPath(), copy, std::filesystem::copy_options::overwrite_existing);

    const char* before = std::getenv("LC_ALL");
    const std::string saved = before != nullptr ? before : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    {
        PluginLibrary library(copy.string());
        if (before != nullptr)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
        ASSERT_NE(library.entry(), nullptr) << library.error();
        RecordingHost host;
        ASSERT_NE(host.load(library), nullptr);
        EXPECT_EQ(host.text(vst2::effGetParamDisplay), "1,00");
        host.effect->setParameter(host.effect, 0, 0.125f);
        EXPECT_EQ(host.text(vst2::effGetParamDisplay), "0,13");
        host.close();
    }
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::localeconv()->decimal_point, std::string("."));
    std::filesystem::remove_all(dir);
}
