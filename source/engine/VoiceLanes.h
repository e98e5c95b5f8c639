#pragma once

#include "engine/KeyVoice.h"

#include <cstdint>
#include <vector>

namespace veltrane
{
namespace simd
{
    /** Which instruction set the voice lanes run on: the best the processor
        offers (the default), AVX2 (where the processor has it; the best
        otherwise), or the baseline every x86-64 has. All give the same samples
        to the last bit; the tests pin each to prove it. */
    enum class Target { best, avx2, baseline };

    void pinTarget (Target target) noexcept;
    /** The name of the instruction set the next render will use (e.g. "AVX2", "EMU128"). */
    const char* activeTargetName() noexcept;

    /** Whether keys next to one another share their squares (the default):
        the squares of a run of keys are formed once per master and octave and
        read by every key that uses them. Turning it off forms every key's own
        five squares; the tests do that to prove both give the same bits. */
    bool& sharedSquaresEnabled() noexcept;

    /** Pins a target for its lifetime, then returns to the best one. */
    struct ScopedTarget
    {
        explicit ScopedTarget (Target t) noexcept { pinTarget (t); }
        ~ScopedTarget() { pinTarget (Target::best); }
        ScopedTarget (const ScopedTarget&) = delete;
        ScopedTarget& operator= (const ScopedTarget&) = delete;
    };
} // namespace simd

/** The sounding voices laid out across lanes, one key per lane, in key order:
    every per-sample value of a voice (its six envelopes, nine footage
    smoothers, section filters and gains) as an array across keys, so that
    several keys run through one instruction. Each key still runs sample by
    sample with exactly the operations of AdsrEnvelope::step() and of the
    tests' scalar reference model (tests/engine/KeyVoiceReferenceModel.h), in
    the same order (no fused multiply-add, no reordering), so every key's
    samples are the same bits; the keys' outputs are then added to the
    section sums one key after another, in key order.

    Notes start only between slices, so the set of sounding keys can only
    shrink within a render: the engine loads the keys into lanes, renders, and
    stores their state back into the voices. */
class VoiceLanes
{
public:
    static constexpr int kMaxLanes = 64; // 61 keys, padded to whole vectors
    static constexpr int kMaxBlock = 256;
    /** Samples rendered per pass over the lanes: the keys' outputs of these
        samples are summed together, several samples per instruction. */
    static constexpr int kSubBlock = 4;

    void load (std::vector<KeyVoice>& voices, std::uint64_t activeKeys, const ParameterBlock& parameters) noexcept;

    /** Readable entries the phase and step rows need after the last sample's twelve. */
    static constexpr int kRowPadding = 4;

    /** Renders n samples (at most kMaxBlock). phases and steps hold the twelve
        master phases and steps of every sample (index j * 12 + k), and
        kRowPadding more readable entries after the last; the outputs
        are added to busSums[bus][j] in key order. busSums must have room for
        n rounded up to a whole sub-block. */
    void render (const std::uint64_t* phases, const std::uint64_t* steps, int n, double* const* busSums) noexcept;

    /** Writes every lane back into its voice; returns the keys still sounding. */
    std::uint64_t store (std::vector<KeyVoice>& voices) noexcept;

    /** Whether the last load shares the squares of adjacent keys (see simd::sharedSquaresEnabled()). */
    bool sharesSquares() const noexcept { return data.shared; }

    // The layout of the lanes, for the SIMD kernel. Flags are 1.0 or 0.0 and
    // states small whole numbers, so that they compare lane-wise as doubles.
    struct alignas (64) Data
    {
        template <typename T>
        using Row = T[kMaxLanes];

        int count = 0;  // lanes holding a key
        int padded = 0; // lanes processed (whole vectors)
        int key[kMaxLanes] {};
        alignas (64) Row<std::int64_t> master {};

        // Envelopes, by section.
        alignas (64) Row<double> envState[kNumSections] {}, envLevel[kNumSections] {}, envOutput[kNumSections] {};
        alignas (64) Row<double> envAttack[kNumSections] {}, envDecay[kNumSections] {}, envRelease[kNumSections] {};
        alignas (64) Row<double> envSustain[kNumSections] {}, envDecayZero[kNumSections] {}, envHold[kNumSections] {};

        // Footages.
        alignas (64) Row<std::uint64_t> shift[5] {};
        alignas (64) Row<double> scale[5] {};

        // Shared squares, for a run of adjacent keys (lane l plays key key[0] + l).
        // Entry x is the square i of lane x - 12 i: the same square serves a key's
        // 4' and the 8' of the key an octave above, and so on. Entry rows of one
        // sub-block: the squares, whether each was a plain +1 or -1 (0) or not
        // (1), and the mixtures (entry x mixes squares x and x + 12).
        static constexpr int kMaxEntries = 128; // 61 keys + 4 octaves, padded
        bool shared = false;
        int entryCount = 0;
        alignas (64) std::int64_t entryMaster[kMaxEntries] {};
        alignas (64) std::uint64_t entryShift[kMaxEntries] {};
        alignas (64) double entryScale[kMaxEntries] {};
        alignas (64) double sharedSquare[kSubBlock][kMaxEntries] {};
        alignas (64) double sharedSpecial[kSubBlock][kMaxEntries] {};
        alignas (64) double sharedMix[kSubBlock][kMaxEntries] {};
        alignas (64) Row<double> footState[kNumFootages] {}, footCoef[kNumFootages] {};

        // Sections.
        alignas (64) Row<double> on[kNumSections] {};
        alignas (64) Row<double> bassG {}, bassS {}, pianoG {}, pianoS {}, phaseG {}, phaseS {}, clavG {}, clavS {};
        alignas (64) Row<double> brassCoef {}, brassS {}, celloCoef {}, celloS {};
        alignas (64) Row<double> bassGain {}, pianoGain {}, pianosGain {}, clavGain {}, clavComp {};
        alignas (64) Row<double> brassGain {}, celloGain {}, violinGain {}, velocityGain {};

        // What happened during the render: lanes still sounding, sections that rendered.
        alignas (64) Row<double> active {}, everActive {}, everOn[kNumSections] {};

        // The lanes' outputs of one sub-block, by bus: for each lane its
        // kSubBlock samples side by side.
        alignas (64) double out[4][kMaxLanes * kSubBlock] {};

        // Constants of the slice. PIANO TIMBRE adds t * F2 / (t + 1): nothing
        // at t = 0, and a product where 1 / (t + 1) is exact.
        enum class Timbre { none, product, quotient };
        Timbre timbreMode = Timbre::none;
        double pianoTimbre = 0.0, pianoTimbreDivisor = 1.0, pianoTimbreReciprocal = 1.0;
        struct Mix
        {
            int count = 0;
            int footage[kNumFootages] {};
            double weight[kNumFootages] {};
        } mix[kNumSections];
        bool celloSharesBrassMix = false;
    };

private:
    Data data;

    void loadSharedSquares (const std::vector<KeyVoice>& voices) noexcept;
};
} // namespace veltrane
