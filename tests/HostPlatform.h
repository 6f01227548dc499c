// SPDX-License-Identifier: MIT
// What a test host needs of its platform: loading a plug-in library the way the platform's hosts do,
// and the process's own memory use.
#pragma once

#include <cstddef>
#include <string>

namespace testhost {

// The library's handle, or null with the reason in error.
void* openLibrary(const std::string& path, std::string& error);
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);

// The bytes of this process that are resident in memory now.
std::size_t residentBytes();

}  // namespace testhost
