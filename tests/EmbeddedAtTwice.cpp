// SPDX-License-Identifier: MIT
// The entry of a test library: the effect as the other plug-in formats build it, with its editor at
// twice the size, reached through `main` as any VST 2 library is.
#include "vst2_embedded_entry.h"

extern "C" VST2_ENTRY_VISIBLE vst2::AEffect* VST2_CALL VstPluginEntryAtTwice(vst2::HostCallback host) {
    return VstPluginEmbeddedEntry(host, 2);
}
