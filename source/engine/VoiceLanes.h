#pragma once

#include "engine/AdsrEnvelope.h"
#include "engine/KeyRange.h"
#include "engine/ParameterBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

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

/** The 61 voices of the instrument, one key per lane: every value a voice
    keeps (its six envelopes, nine footage smoothers, section filters, gains
    and key tracking) is an array across keys, so that several keys run
    through one instruction. This is the voices' only storage: notes, the
    pedal and the control updates act on the lanes directly.

    The keys that sound sit in the first lanes, in key order, and only those
    are rendered; a key that starts or falls silent moves the lanes round
    once, between renders. Each key runs sample by sample with exactly the
    operations of AdsrEnvelope::step() and of the tests' scalar voice
    (tests/engine/KeyVoiceReferenceModel.h), in the same order (no fused
    multiply-add, no reordering), so every key's samples are the same bits;
    the keys' outputs are then added to the section sums one key after
    another, in key order. */
class VoiceLanes
{
public:
    static constexpr int kMaxLanes = 64; // 61 keys, padded to whole vectors
    static constexpr int kMaxBlock = 256;
    /** Samples rendered per pass over a vector of lanes: what is fixed for
        the pass is decided once, and the keys' outputs of these samples are
        summed together, several samples per instruction. */
    static constexpr int kSubBlock = 8;
    /** Where the lanes' outputs of samples 4g to 4g + 3 of a sub-block start in
        a bus's row of Data::out: for each lane its four samples side by side. */
    static constexpr int outGroupAt (int g) noexcept { return g * kMaxLanes * 4; }
    /** Readable entries the phase and step rows need after the last sample's twelve. */
    static constexpr int kRowPadding = 4;

    /** The clavichord's level beside the other sections. */
    static constexpr double kClavichordLevel = 0.357;

    explicit VoiceLanes (const ParameterBlock* parameters) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Section gains, switches and envelope times from the current snapshot.
        What depends on the hand is computed once per hand, and only what
        changed is written; the keys that sound are the only ones visited. */
    void updateControls() noexcept;

    /** Starts (or restarts) the key's six envelopes and tracks its filters to the key. */
    void noteOn (int key, int velocity) noexcept;
    /** The key went up: every envelope the pedal does not hold starts its release. */
    void noteOff (int key) noexcept;
    /** The sustain pedal: down holds every envelope; up releases every one still sounding, also of keys held down. */
    void setSustainPedal (bool down) noexcept;
    /** Panic: every envelope falls silent at once, and a note-on not yet rendered is dropped. */
    void stopNow() noexcept;

    /** No key sounds: a render would add nothing and move nothing. */
    bool isSilent() const noexcept { return soundingKeys == 0; }
    int countSounding() const noexcept { return __builtin_popcountll (soundingKeys); }

    /** Renders n samples (at most kMaxBlock) of the keys that sound. phases
        and steps hold the twelve master phases and steps of every sample
        (index j * 12 + k), and kRowPadding more readable entries after the
        last; the outputs are added to busSums[bus][j] in key order. busSums
        must have room for n rounded up to a multiple of four. Keys whose six
        envelopes have all come to rest stop sounding. */
    void render (const std::uint64_t* phases, const std::uint64_t* steps, int n, double* const* busSums) noexcept;

    /** Whether the last render shared the squares of adjacent keys (see simd::sharedSquaresEnabled()). */
    bool sharesSquares() const noexcept { return data.shared; }

    /** What one key is doing, read from the lanes: for tests and tools. */
    class KeyView
    {
    public:
        /** From its note-on until all six envelopes have fallen idle. */
        bool isActive() const noexcept;
        /** The note and velocity of the last note-on, or -1 and 0 once the voice has fallen silent. */
        int getNote() const noexcept;
        int getVelocity() const noexcept;

        struct Envelope
        {
            AdsrEnvelope::Stage stage;
            double output;
            AdsrEnvelope::Stage getStage() const noexcept { return stage; }
            double getOutput() const noexcept { return output; }
            bool isIdle() const noexcept { return stage == AdsrEnvelope::Stage::idle; }
        };
        Envelope envelope (Section s) const noexcept;

        /** Whether a section is switched on for this key's hand in the current snapshot. */
        bool isSectionOn (Section s) const noexcept;
        /** The key-tracked cutoffs of the last note-on that tracked them. */
        double getPianoCutoff() const noexcept;
        double getBassCutoff() const noexcept;
        double getClavichordCutoff() const noexcept;
        /** The nine footage signals of the last sample the key sounded (order
            F16 .. M2). A footage no section hears is not formed: it reads 0. */
        std::array<double, kNumFootages> getFootages() const noexcept;
        /** The smoothing factors of the key's brass and cello tone filters. */
        double getBrassToneCoefficient() const noexcept;
        double getCelloToneCoefficient() const noexcept;

        KeyView (const VoiceLanes& l, int k) noexcept : lanes (l), key (k) {}

    private:
        int lane() const noexcept { return lanes.laneOfKey[(size_t) (key - kLowestKey)]; }
        const VoiceLanes& lanes;
        int key;
    };

    KeyView key (int key) const noexcept { return { *this, key }; }

    // The layout of the lanes, for the SIMD kernel. Flags are 1.0 or 0.0 and
    // states small whole numbers, so that they compare lane-wise as doubles.
    struct alignas (64) Data
    {
        template <typename T>
        using Row = T[kMaxLanes];

        int count = 0; // lanes that sound, from lane 0, in key order

        // Per lane, moving with its key when the lanes are put in order.
        // Fixed for the key: its master, its five squares, its tone filters.
        alignas (64) Row<std::int64_t> master {};
        alignas (64) Row<std::uint64_t> shift[5] {};
        alignas (64) Row<double> scale[5] {};
        alignas (64) Row<double> brassCoef {}, celloCoef {};
        // The state that runs sample by sample.
        alignas (64) Row<double> envState[kNumSections] {}, envLevel[kNumSections] {}, envOutput[kNumSections] {};
        alignas (64) Row<double> footState[kNumFootages] {};
        alignas (64) Row<double> bassS {}, pianoS {}, phaseS {}, clavS {}, brassS {}, celloS {};
        // The key's tracking and velocity, from its note-on.
        alignas (64) Row<double> bassG {}, pianoG {}, clavG {}, velocityGain {};
        // Its hand's switches and levels, from the snapshot.
        alignas (64) Row<double> on[kNumSections] {};
        alignas (64) Row<double> pianoGain {}, clavGain {}, brassGain {}, celloGain {}, violinGain {};
        // Written by the render: whether the key still sounds after the last sample.
        alignas (64) Row<double> active {};

        /** Every row above but `active`: what moves with a key from lane to lane. */
        template <typename F>
        void forEachLaneRow (F&& f) noexcept
        {
            f (master);
            for (int r = 0; r < 5; ++r)
                f (shift[r]), f (scale[r]);
            f (brassCoef), f (celloCoef);
            for (int s = 0; s < kNumSections; ++s)
                f (envState[s]), f (envLevel[s]), f (envOutput[s]), f (on[s]);
            for (auto& row : footState)
                f (row);
            f (bassS), f (pianoS), f (phaseS), f (clavS), f (brassS), f (celloS);
            f (bassG), f (pianoG), f (clavG), f (velocityGain);
            f (pianoGain), f (clavGain), f (brassGain), f (celloGain), f (violinGain);
        }

        // Shared squares, for a run of adjacent keys (lane l plays key key0 + l).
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

        // The lanes' outputs of one sub-block, by bus, four samples at a time
        // (see outGroupAt()).
        alignas (64) double out[4][kMaxLanes * kSubBlock] {};

        // The same for every key. The envelope times of each section (one set
        // for all keys: every key gets the same times and the pedal is one).
        struct EnvelopeTimes
        {
            double attack = 0.0, decay = 0.0, release = 0.0, sustain = 0.0;
            bool decayZero = false;
        } envelope[kNumSections];
        bool hold = false;
        double footCoef = 1.0, phaseG = 0.0, bassGain = 0.0, pianosGain = 0.0, clavComp = 1.0;
        // PIANO TIMBRE adds t * F2 / (t + 1): nothing at t = 0, and a product
        // where 1 / (t + 1) is exact.
        enum class Timbre { none, product, quotient };
        Timbre timbreMode = Timbre::none;
        double pianoTimbre = 0.0, pianoTimbreDivisor = 1.0, pianoTimbreReciprocal = 1.0;
    };

private:
    static constexpr int kNumHandValues = 12;

    int laneOf (int key) const noexcept { return laneOfKey[(size_t) (key - kLowestKey)]; }
    std::uint64_t bitOf (int key) const noexcept { return std::uint64_t (1) << (key - kLowestKey); }
    /** Puts the keys that sound in the first lanes, in key order. */
    void putInOrder() noexcept;
    void loadSharedSquares() noexcept;
    /** The switches and levels of each lane's hand into its rows. */
    void writeHandRows() noexcept;
    double velocityGainOf (int velocity) const noexcept;
    /** One envelope per section keeps the times of all keys; a new sustain
        level sends a key's sustain that is away from it back into its decay. */
    void setEnvelopeTimes (Section s, double attack, double decay, double sustainDb, double release) noexcept;

    Data data;
    const ParameterBlock* parameters;
    double sampleRate = 48000.0;

    // Which lane each key sits in, and which key each lane holds (lanes past
    // the 61 keys hold none and never sound).
    std::array<int, kMaxLanes> laneOfKey {};
    std::array<int, kMaxLanes> keyOfLane {};
    std::uint64_t soundingKeys = 0, pendingTriggers = 0; // one bit per key from the lowest
    bool inOrder = true;

    // Per key, by key index: the last note-on and the key-tracked cutoffs.
    std::array<int, kNumKeys> note {}, velocity {};
    std::array<double, kNumKeys> pianoCutoff {}, bassCutoff {}, clavichordCutoff {};

    std::array<AdsrEnvelope, kNumSections> envelopeTimes;
    bool pedalDown = false;
    double velocityDepth = 0.0;
    // The hands' levels and switches as written into the rows.
    std::array<double, kNumHandValues> handLevelsDb, handGains {};
    std::array<bool, 2 * kNumSections> handSwitches {};
    bool handRowsWritten = false;
};
} // namespace veltrane
