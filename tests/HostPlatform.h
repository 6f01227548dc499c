// Loading a plug-in library the way the platform's hosts do.
#pragma once

#include <string>

namespace testhost {

// The library's handle, or null with the reason in error.
void* openLibrary(const std::string& path, std::string& error);
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);

}  // namespace testhost
