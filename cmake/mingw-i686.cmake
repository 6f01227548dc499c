# SPDX-License-Identifier: MIT
# Windows i686: the 32-bit DLL, with the 144-byte effect record.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVRIN_MINGW_TRIPLET i686-w64-mingw32)
# SSE for every float: x87 loads would quieten signalling NaNs that must pass through bit for bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
