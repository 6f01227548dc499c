// SPDX-License-Identifier: MIT
// The plug-in's state as a CLAP host keeps it (clap.state), in a small format of its own:
//   4 bytes  "TvSt"
//   4 bytes  the format's version, 1, as a little-endian unsigned integer
//   4 bytes  each parameter's stored value in index order, a little-endian IEEE 754 single
// Every parameter of this edition is a button that stores 0.0 or 1.0: any other value, another
// version, a byte short or a byte over is a damaged state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <clap/stream.h>

#include "EffectFacts.h"

namespace adapter::clap {

inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::size_t kStateBytes = 4 + 4 + 4 * static_cast<std::size_t>(adapter::facts::kParameterCount);

using ParameterValues = std::array<float, adapter::facts::kParameterCount>;

std::array<unsigned char, kStateBytes> encodeState(const ParameterValues& values);
// The values of a well-formed state of this version; false, leaving values as they were, otherwise.
bool decodeState(const unsigned char* bytes, std::size_t size, ParameterValues& values);

// The whole state onto a host's stream, which may take fewer bytes than offered at each call.
bool writeState(const clap_ostream_t& stream, const ParameterValues& values);
// The state from a host's stream, which may give fewer bytes than asked at each call; false when the
// stream fails or holds anything but one well-formed state, leaving values as they were.
bool readState(const clap_istream_t& stream, ParameterValues& values);

}  // namespace adapter::clap
