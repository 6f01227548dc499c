// SPDX-License-Identifier: MIT
#include <windows.h>
#include <psapi.h>

#include "HostPlatform.h"

namespace testhost {

void* openLibrary(const std::string& path, std::string& error) {
    HMODULE library = LoadLibraryA(path.c_str());
    // Only the numeric Windows error code goes into the message.
    if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Zero when the counters can't be read; otherwise the working set size.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

GuardedBytes::GuardedBytes(std::size_t accessibleBytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t pageBytes = system.dwPageSize;
    // Rounds up to whole pages and adds one guard page: 5000 bytes with 4096-byte pages take 12288
    // bytes, with the guard at 8192 and data at 3192.
    const std::size_t accessiblePages = (accessibleBytes + pageBytes - 1) / pageBytes;
    const std::size_t bytes = (accessiblePages + 1) * pageBytes;
    void* mapping = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping == nullptr) return;
    mapping_ = mapping;
    mappingBytes_ = bytes;
    char* guard = static_cast<char*>(mapping) + accessiblePages * pageBytes;
    DWORD previous = 0;
    // data is set only once the guard page is inaccessible; otherwise it stays null, and the
    // destructor still releases the allocation.
    if (VirtualProtect(guard, pageBytes, PAGE_NOACCESS, &previous)) data_ = guard - accessibleBytes;
}

GuardedBytes::~GuardedBytes() {
    // MEM_RELEASE with size 0 frees the whole region that VirtualAlloc returned.
    if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace testhost
