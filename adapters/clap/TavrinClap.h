// SPDX-License-Identifier: MIT
// The CLAP edition of the effect: one plug-in, the effect held through its C interface.
#pragma once

#include <clap/plugin.h>

namespace adapter::clap {

extern const clap_plugin_descriptor_t kDescriptor;

// A new instance for host, or null. Any thread; calls nothing of the host.
const clap_plugin_t* createPlugin(const clap_host_t* host);

}  // namespace adapter::clap
