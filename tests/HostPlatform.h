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

// Bytes that end where a page the process may not touch begins: a read past them faults at once.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t accessibleBytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // accessibleBytes bytes; data() + accessibleBytes is the first byte of the guard page. Null when
    // the memory could not be had.
    char* data() const { return data_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappingBytes_ = 0;
    char* data_ = nullptr;
};

}  // namespace testhost
