# SPDX-License-Identifier: MIT
# Windows x86_64: the 64-bit DLL, for 64-bit hosts.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVRIN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
