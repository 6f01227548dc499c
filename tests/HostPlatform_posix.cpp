// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>

#include "HostPlatform.h"

namespace testhost {

void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than
    // mid-call; RTLD_LOCAL keeps the library's symbols away from libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) error = dlerror();
    return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t totalPages = 0;
    std::size_t residentPages = 0;
    statm >> totalPages >> residentPages;
    // The second field of statm is resident pages; if the file can't be read, both counts stay
    // zero and so does the result.
    return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

GuardedBytes::GuardedBytes(std::size_t accessibleBytes) {
    const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages and 5000 bytes asked for, 2 pages are accessible and 3 are mapped; the
    // guard starts at byte 8192 and data at 3192.
    const std::size_t accessiblePages = (accessibleBytes + pageBytes - 1) / pageBytes;
    const std::size_t bytes = (accessiblePages + 1) * pageBytes;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    mapping_ = mapping;
    mappingBytes_ = bytes;
    char* guard = static_cast<char*>(mapping) + accessiblePages * pageBytes;
    // If protecting the guard fails, data stays null, but the mapping is still freed by the
    // destructor.
    if (mprotect(guard, pageBytes, PROT_NONE) == 0) data_ = guard - accessibleBytes;
}

GuardedBytes::~GuardedBytes() {
    if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
}

}  // namespace testhost
