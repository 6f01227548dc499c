// SPDX-License-Identifier: MIT
#include "ClapState.h"

#include <cstring>

namespace adapter::clap {
namespace {

constexpr unsigned char kMagic[4] = {'T', 'v', 'S', 't'};
constexpr std::uint32_t kOne = 0x3F800000u;  // the bits of 1.0f

// Writes the least significant byte first, so the stored bytes are the same on either byte order;
// for example 1 goes out as 01 00 00 00.
void putLittleEndian(unsigned char* at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(word >> (8 * i));
}

// The inverse of putLittleEndian: byte i supplies bits 8*i to 8*i+7 of the word.
std::uint32_t getLittleEndian(const unsigned char* at) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return word;
}

}  // namespace

// Lays out the magic at offset 0, the version at 4 and parameter i at 8 + 4*i. Each float's bits
// are copied with memcpy and no value is checked here, so a value other than 0.0 or 1.0 encodes
// into bytes that decodeState refuses.
std::array<unsigned char, kStateBytes> encodeState(const ParameterValues& values) {
    std::array<unsigned char, kStateBytes> bytes{};
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    putLittleEndian(bytes.data() + 4, kStateVersion);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        putLittleEndian(bytes.data() + 8 + 4 * i, bits);
    }
    return bytes;
}

// Checks run in order: pointer and size, magic, version, then each value. The values go into a
// local copy, and the caller's array is assigned only after every slot has passed, which is what
// leaves values untouched on any refusal.
bool decodeState(const unsigned char* bytes, std::size_t size, ParameterValues& values) {
    if (bytes == nullptr || size != kStateBytes) return false;
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    if (getLittleEndian(bytes + 4) != kStateVersion) return false;
    ParameterValues decoded{};
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const std::uint32_t bits = getLittleEndian(bytes + 8 + 4 * i);
        if (bits != 0 && bits != kOne) return false;  // -0.0, NaN and everything between are damage
        decoded[i] = bits == kOne ? 1.0f : 0.0f;
    }
    values = decoded;
    return true;
}

// Loops until every byte is taken. A count above what was offered is refused as well, since adding
// it to done would run past the array.
bool writeState(const clap_ostream_t& stream, const ParameterValues& values) {
    if (stream.write == nullptr) return false;
    const auto bytes = encodeState(values);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t remaining = bytes.size() - done;
        const std::int64_t written = stream.write(&stream, bytes.data() + done, remaining);
        // No progress is a failure too: a stream that keeps taking nothing would hold the host here.
        if (written <= 0 || static_cast<std::uint64_t>(written) > remaining) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads until the stream ends or kStateBytes + 1 bytes arrive. With one parameter, a 12-byte
// stream gives got 12 and decodes. A stream of 13 bytes or more fills all 13 and fails
// decodeState's size check.
bool readState(const clap_istream_t& stream, ParameterValues& values) {
    if (stream.read == nullptr) return false;
    // One byte of room past a whole state, to tell a state from a longer stream.
    unsigned char bytes[kStateBytes + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const std::uint64_t room = sizeof bytes - got;
        const std::int64_t read = stream.read(&stream, bytes + got, room);
        if (read == 0) break;  // the end of the stream
        if (read < 0 || static_cast<std::uint64_t>(read) > room) return false;
        got += static_cast<std::size_t>(read);
    }
    // A stream that ended early arrives here with got below kStateBytes and is refused by the same
    // size check.
    return decodeState(bytes, got, values);
}

}  // namespace adapter::clap
