// SPDX-License-Identifier: MIT
// What the block routine decided for each frame of the finished block: mono or passed through, from
// one read of the mono flag per frame. Sized for the block at construction, so that any block size the
// framework uses, a last partial group of frames included, is served.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

class TBlockDecision {
public:
    // Frames are decided 32 to a mask: frame 32 g + k folds to mono when bit 31 - k of mask g is set.
    static constexpr std::int32_t kGroupFrames = 32;
    enum class Whole : std::uint8_t { PassThrough, Mono, Mixed };

    // Room for blocks of up to blockFrames frames. Construction thread; allocates.
    explicit TBlockDecision(std::int32_t blockFrames)
        : capacityFrames_(std::max(blockFrames, 0)),
          groupMasks_(new std::uint32_t[static_cast<std::size_t>(groupsFor(capacityFrames_))]()) {}

    // Decides frames 0 to frames - 1 (at most the room), calling readFlag once for each, in frame
    // order; readFlag answers 1 for mono, else 0, and is best a load from an address it holds. Audio
    // thread: no allocation.
    template <typename ReadFlag>
    void decide(std::int32_t frames, ReadFlag readFlag);

    Whole whole() const { return whole_; }
    bool mono(std::int32_t frame) const {
        return (groupMasks_[frame / kGroupFrames] << (frame % kGroupFrames)) >> 31 != 0;
    }
    // The first frame from frame on, and before end, decided otherwise than frame; else end.
    std::int32_t endOfRun(std::int32_t frame, std::int32_t end) const;

private:
    static std::int32_t groupsFor(std::int32_t frames) {
        return frames / kGroupFrames + (frames % kGroupFrames != 0 ? 1 : 0);
    }
    // readFlag's answers for count frames, the first in the highest of count bits.
    template <std::int32_t Count, typename ReadFlag>
    static std::uint32_t readBits(ReadFlag& readFlag);
    struct Summary {
        std::uint32_t everyMask;  // the AND of the masks
        std::uint32_t anyMask;    // their OR
    };
    // The masks of groups whole groups. Not inlined, so that its loop keeps no more in registers than
    // the reads need: inlined beside the partial group's work, its temporaries took longer instructions
    // and the call that completes a block some 20 % longer.
    template <typename ReadFlag>
    [[gnu::noinline]] static Summary decideWholeGroups(std::uint32_t* masks, std::int32_t groups, ReadFlag& readFlag);

    std::int32_t capacityFrames_;
    std::unique_ptr<std::uint32_t[]> groupMasks_;
    Whole whole_ = Whole::PassThrough;
};

template <std::int32_t Count, typename ReadFlag>
inline std::uint32_t TBlockDecision::readBits(ReadFlag& readFlag) {
    // A shift-and-add chain. The chains of a group do not wait on each other, and nothing is stored until
    // its mask is whole, so the reads run as fast as the processor can load.
    std::uint32_t bits = 0;
#pragma GCC unroll 8
    for (std::int32_t k = 0; k < Count; ++k) bits = 2 * bits + readFlag();
    return bits;
}

template <typename ReadFlag>
TBlockDecision::Summary TBlockDecision::decideWholeGroups(std::uint32_t* masks, std::int32_t groups,
                                                          ReadFlag& readFlag) {
    Summary summary{~0u, 0};
    for (std::int32_t group = 0; group < groups; ++group) {
        std::uint32_t mask = 0;
#pragma GCC unroll 4
        for (std::int32_t eighth = 0; eighth < 4; ++eighth) mask = (mask << 8) | readBits<8>(readFlag);
        masks[group] = mask;
        summary.everyMask &= mask;
        summary.anyMask |= mask;
    }
    return summary;
}

template <typename ReadFlag>
inline void TBlockDecision::decide(std::int32_t frames, ReadFlag readFlag) {
    frames = std::clamp(frames, 0, capacityFrames_);
    const std::int32_t wholeGroups = frames / kGroupFrames;
    auto [everyMask, anyMask] = decideWholeGroups(groupMasks_.get(), wholeGroups, readFlag);
    // A last partial group: its frames in the highest bits, the bits past the block counted as neither.
    const std::int32_t rest = frames % kGroupFrames;
    if (rest > 0) {
        std::uint32_t bits = 0;
        for (std::int32_t k = 0; k < rest; ++k) bits = 2 * bits + readFlag();
        const std::int32_t unused = kGroupFrames - rest;
        groupMasks_[wholeGroups] = bits << unused;
        everyMask &= (bits << unused) | ~(~0u << unused);
        anyMask |= bits;
    }
    whole_ = everyMask == ~0u ? Whole::Mono : anyMask == 0 ? Whole::PassThrough : Whole::Mixed;
}

inline std::int32_t TBlockDecision::endOfRun(std::int32_t frame, std::int32_t end) const {
    const bool runIsMono = mono(frame);
    while (frame < end) {
        const std::uint32_t mask = groupMasks_[frame / kGroupFrames];
        const std::uint32_t differing = (runIsMono ? ~mask : mask) << (frame % kGroupFrames);
        if (differing != 0) return std::min(end, frame + __builtin_clz(differing));
        frame = (frame / kGroupFrames + 1) * kGroupFrames;
    }
    return end;
}
