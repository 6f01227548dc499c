// SPDX-License-Identifier: MIT
// The entry a plug-in library offers to the other plug-in formats it is linked into (LV2, CLAP): the
// same effect as through `main`, built in the same process and driven through the same record. It is
// not exported, so a VST 2 host never sees it.
#pragma once

#include <cstdint>

#include "vst2_abi.h"

// editorPixelScale: the pixels to a unit of the editor's layout, 1, or 2 for screens of high density
// (the editor twice the size, drawn from artwork of that size). Null for any other scale, or when
// `main` would answer null.
extern "C" vst2::AEffect* VST2_CALL VstPluginEmbeddedEntry(vst2::HostCallback host, std::int32_t editorPixelScale);
