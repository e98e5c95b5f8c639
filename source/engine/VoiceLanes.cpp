// The voice lanes: loading and storing in plain C++, the per-sample kernel
// compiled once per instruction set by Google Highway and chosen at run time.

#include "engine/VoiceLanes.h"

// The kernel is compiled for the x86-64 baseline (Highway's portable 128-bit
// emulation, plain scalar code), AVX2 and AVX-512; the in-between SSE targets
// gain little over either end and would only cost build time.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/VoiceLanes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace veltrane
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

/** An unsigned value below 2^52 as a double, exactly. */
HWY_INLINE V toDouble (DU du, hn::Vec<DU> u)
{
    const D d;
    const auto magic = hn::Set (du, 0x4330000000000000ULL); // 2^52 as a double's bits
    return hn::Sub (hn::BitCast (d, hn::Or (u, magic)), hn::Set (d, 4503599627370496.0));
}

/** The two-sample polynomial band-limited step, lane by lane: the same
    branches, each lane taking the one its scalar twin would take. */
HWY_INLINE V blep (D d, V u, V dt)
{
    const V one = hn::Set (d, 1.0);
    const M near0 = hn::Lt (u, dt);
    const M near1 = hn::AndNot (near0, hn::Gt (u, hn::Sub (one, dt)));
    if (hn::AllFalse (d, hn::Or (near0, near1)))
        return hn::Zero (d);
    const V two = hn::Set (d, 2.0);
    const V x0 = hn::Div (u, dt);
    const V r0 = hn::Sub (hn::Sub (hn::Mul (two, x0), hn::Mul (x0, x0)), one);
    const V x1 = hn::Div (hn::Sub (u, one), dt);
    const V r1 = hn::Add (hn::Add (hn::Mul (x1, x1), hn::Mul (two, x1)), one);
    return hn::IfThenElse (near0, r0, hn::IfThenElseZero (near1, r1));
}

/** AdsrEnvelope::step() for every lane of one section; returns the output. */
HWY_INLINE V stepEnvelope (D d, VoiceLanes::Data& L, int s, size_t i, M& running)
{
    const V zero = hn::Zero (d), one = hn::Set (d, 1.0);
    const V state = hn::Load (d, L.envState[s] + i);
    const V level = hn::Load (d, L.envLevel[s] + i);
    const V output = hn::Load (d, L.envOutput[s] + i);
    const V sustain = hn::Load (d, L.envSustain[s] + i);
    const M hold = hn::Ne (hn::Load (d, L.envHold[s] + i), zero);

    const M isAttack = hn::Eq (state, one);
    const M isDecay = hn::Eq (state, hn::Set (d, 2.0));
    const M isSustain = hn::Eq (state, hn::Set (d, 3.0));
    const M isRelease = hn::Eq (state, hn::Set (d, 4.0));
    const M releasing = hn::AndNot (hold, isRelease);
    const M releaseHeld = hn::And (hold, isRelease);

    // Attack.
    const V levelA = hn::Add (level, hn::Mul (hn::Sub (one, level), hn::Load (d, L.envAttack[s] + i)));
    const M attackDone = hn::Ge (levelA, hn::Set (d, 0.999));
    const V outA = hn::IfThenElse (attackDone, hn::Set (d, 0.999), levelA);
    const V afterAttack = hn::IfThenElse (hn::Ne (hn::Load (d, L.envDecayZero[s] + i), zero), hn::Set (d, 3.0), hn::Set (d, 2.0));
    const V stateA = hn::IfThenElse (attackDone, afterAttack, one);

    // Decay.
    const V levelD = hn::Add (level, hn::Mul (hn::Sub (sustain, level), hn::Load (d, L.envDecay[s] + i)));
    const M decayDone = hn::Le (hn::Abs (hn::Sub (levelD, sustain)), hn::Set (d, 0.001));
    const V outD = hn::IfThenElse (decayDone, sustain, levelD);
    const V stateD = hn::IfThenElse (decayDone, hn::Set (d, 3.0), hn::Set (d, 2.0));

    // Sustain: the pedal holds the last output.
    const V outS = hn::IfThenElse (hold, output, sustain);

    // Release.
    const V levelR = hn::Add (level, hn::Mul (hn::Sub (zero, level), hn::Load (d, L.envRelease[s] + i)));
    const M releaseDone = hn::Le (levelR, hn::Set (d, 0.001));
    const V outR = hn::IfThenElseZero (hn::Not (releaseDone), levelR);
    const V stateR = hn::IfThenElse (releaseDone, zero, hn::Set (d, 4.0));

    const V newLevel = hn::IfThenElse (isAttack, levelA, hn::IfThenElse (isDecay, levelD, hn::IfThenElse (releasing, levelR, level)));
    const V newOutput = hn::IfThenElse (isAttack, outA,
                                        hn::IfThenElse (isDecay, outD, hn::IfThenElse (isSustain, outS, hn::IfThenElse (releasing, outR, output))));
    const V newState = hn::IfThenElse (isAttack, stateA,
                                       hn::IfThenElse (isDecay, stateD,
                                                       hn::IfThenElse (releaseHeld, hn::Set (d, 3.0), hn::IfThenElse (releasing, stateR, state))));

    hn::Store (newLevel, d, L.envLevel[s] + i);
    hn::Store (newOutput, d, L.envOutput[s] + i);
    hn::Store (newState, d, L.envState[s] + i);
    running = hn::Or (running, hn::Ne (newState, zero));
    return newOutput;
}

/** One first-order TPT step on the lanes of mask; returns its low-pass output y. */
HWY_INLINE V tpt (D d, double* state, const double* gain, size_t i, V x, M mask)
{
    const V s = hn::Load (d, state + i);
    const V v = hn::Mul (hn::Load (d, gain + i), hn::Sub (x, s));
    const V y = hn::Add (v, s);
    hn::Store (hn::IfThenElse (mask, hn::Add (y, v), s), d, state + i);
    return y;
}

/** One one-pole smoothing step on the lanes of mask; returns the new state. */
HWY_INLINE V onePole (D d, double* state, const double* coefficient, size_t i, V x, M mask)
{
    const V s = hn::Load (d, state + i);
    const V next = hn::Add (s, hn::Mul (hn::Sub (x, s), hn::Load (d, coefficient + i)));
    hn::Store (hn::IfThenElse (mask, next, s), d, state + i);
    return next;
}

HWY_INLINE V sectionMix (D d, const VoiceLanes::Data::Mix& mix, const V* q)
{
    V m = hn::Zero (d);
    for (int t = 0; t < mix.count; ++t)
        m = hn::Add (m, hn::Mul (hn::Set (d, mix.weight[t]), q[mix.footage[t]]));
    return m;
}

void RenderLanes (VoiceLanes::Data& L, const std::uint32_t* phases, const std::uint32_t* steps, int n, double* const* busSums)
{
    const D d;
    const DU du;
    const size_t N = hn::Lanes (d);
    const V zero = hn::Zero (d), one = hn::Set (d, 1.0), half = hn::Set (d, 0.5);
    const V phaseScale = hn::Set (d, 1.0 / 4294967296.0);
    const auto low32 = hn::Set (du, 0xFFFFFFFFULL);
    const V pianoTimbre = hn::Set (d, L.pianoTimbre);
    const V pianoTimbreDivisor = hn::Set (d, L.pianoTimbre + 1.0);

    for (int j = 0; j < n; ++j)
    {
        const std::uint32_t* phaseRow = phases + j * 12;
        const std::uint32_t* stepRow = steps + j * 12;
        for (int i = 0; i < L.count; ++i)
        {
            L.phase[i] = phaseRow[L.master[i]];
            L.step[i] = stepRow[L.master[i]];
        }

        // Whole vectors of this target only: the lanes past the last key are idle.
        const size_t end = ((size_t) L.count + N - 1) / N * N;
        for (size_t i = 0; i < end; i += N)
        {
            // Tick: the six envelopes; a key with all six idle falls silent.
            M running = hn::FirstN (d, 0);
            V env[kNumSections];
            for (int s = 0; s < kNumSections; ++s)
                env[s] = stepEnvelope (d, L, s, i, running);
            hn::Store (hn::IfThenElse (running, one, zero), d, L.active + i);
            hn::Store (hn::IfThenElse (running, one, hn::Load (d, L.everActive + i)), d, L.everActive + i);

            // The five squares from the master phase, exact octaves, band-limited edges.
            const auto phase = hn::Load (du, L.phase + i);
            const V inc = hn::Mul (toDouble (du, hn::Load (du, L.step + i)), phaseScale);
            V q[kNumFootages];
            for (int r = 0; r < 5; ++r)
            {
                const V scale = hn::Load (d, L.scale[r] + i);
                const auto shifted = hn::And ((phase << hn::Load (du, L.shift[r] + i)), low32);
                const V t = hn::Mul (toDouble (du, shifted), phaseScale);
                const V dt = hn::Mul (scale, inc);
                const V naive = hn::IfThenElse (hn::Lt (t, half), one, hn::Neg (one));
                V u2 = hn::Add (t, half);
                u2 = hn::IfThenElse (hn::Ge (u2, one), hn::Sub (u2, one), u2);
                const V value = hn::Sub (hn::Add (naive, blep (d, t, dt)), blep (d, u2, dt));
                q[r] = hn::IfThenElseZero (hn::And (hn::Ne (scale, zero), hn::Lt (dt, half)), value);
            }
            const V two = hn::Set (d, 2.0), oneAndHalf = hn::Set (d, 1.5);
            for (int r = 0; r < 4; ++r)
                q[5 + r] = hn::Div (hn::Add (q[r], hn::Div (q[r + 1], two)), oneAndHalf);

            for (int k = 0; k < kNumFootages; ++k)
            {
                const V s = hn::Load (d, L.footState[k] + i);
                const V next = hn::Add (s, hn::Mul (hn::Sub (q[k], s), hn::Load (d, L.footCoef[k] + i)));
                q[k] = hn::IfThenElse (running, next, s);
                hn::Store (q[k], d, L.footState[k] + i);
            }

            // The six sections, each only where it is on and its envelope runs.
            M on[kNumSections];
            for (int s = 0; s < kNumSections; ++s)
            {
                on[s] = hn::And (running, hn::And (hn::Ne (hn::Load (d, L.on[s] + i), zero), hn::Ne (hn::Load (d, L.envState[s] + i), zero)));
                hn::Store (hn::IfThenElse (on[s], one, hn::Load (d, L.everOn[s] + i)), d, L.everOn[s] + i);
            }
            const V velocity = hn::Load (d, L.velocityGain + i);

            V bass = zero, brass = zero, pianos = zero, strings = zero;
            {
                const M m = on[(int) Section::bass];
                const V y = tpt (d, L.bassS, L.bassG, i, sectionMix (d, L.mix[(int) Section::bass], q), m);
                const V e = hn::Mul (y, hn::Load (d, L.bassGain + i));
                bass = hn::IfThenElse (m, hn::Add (bass, hn::Mul (hn::Mul (e, env[(int) Section::bass]), velocity)), bass);
            }
            {
                const M m = on[(int) Section::piano];
                const V x = hn::Add (sectionMix (d, L.mix[(int) Section::piano], q), hn::Div (hn::Mul (pianoTimbre, q[F2]), pianoTimbreDivisor));
                const V tone = tpt (d, L.pianoS, L.pianoG, i, x, m);
                const V y = hn::Mul (hn::Mul (tone, hn::Load (d, L.pianoGain + i)), hn::Load (d, L.pianosGain + i));
                const V ap = tpt (d, L.phaseS, L.phaseG, i, y, m);
                const V e = hn::Sub (hn::Mul (two, ap), y);
                pianos = hn::IfThenElse (m, hn::Add (pianos, hn::Mul (hn::Mul (e, env[(int) Section::piano]), velocity)), pianos);
            }
            {
                const M m = on[(int) Section::clavichord];
                const V x = sectionMix (d, L.mix[(int) Section::clavichord], q);
                const V y = hn::Sub (x, tpt (d, L.clavS, L.clavG, i, x, m));
                const V h = hn::Load (d, L.clavComp + i);
                const V e = hn::Mul (hn::Mul (hn::Mul (hn::Mul (hn::Mul (y, hn::Load (d, L.clavGain + i)), hn::Load (d, L.pianosGain + i)), h), h),
                                     hn::Set (d, 0.357));
                pianos = hn::IfThenElse (m, hn::Add (pianos, hn::Mul (hn::Mul (e, env[(int) Section::clavichord]), velocity)), pianos);
            }
            {
                const M m = on[(int) Section::brass];
                const V x = hn::Mul (sectionMix (d, L.mix[(int) Section::brass], q), hn::Load (d, L.brassGain + i));
                const V e = onePole (d, L.brassS, L.brassCoef, i, x, m);
                brass = hn::IfThenElse (m, hn::Add (brass, hn::Mul (hn::Mul (e, env[(int) Section::brass]), velocity)), brass);
            }
            {
                const M m = on[(int) Section::cello];
                const V x = hn::Mul (sectionMix (d, L.mix[(int) Section::cello], q), hn::Load (d, L.celloGain + i));
                const V e = onePole (d, L.celloS, L.celloCoef, i, x, m);
                strings = hn::IfThenElse (m, hn::Add (strings, hn::Mul (e, env[(int) Section::cello])), strings);
            }
            {
                const M m = on[(int) Section::violin];
                const V e = hn::Mul (sectionMix (d, L.mix[(int) Section::violin], q), hn::Load (d, L.violinGain + i));
                strings = hn::IfThenElse (m, hn::Add (strings, hn::Mul (e, env[(int) Section::violin])), strings);
            }

            hn::Store (bass, d, L.out[0] + i);
            hn::Store (brass, d, L.out[1] + i);
            hn::Store (pianos, d, L.out[2] + i);
            hn::Store (strings, d, L.out[3] + i);
        }

        // Into the section sums one key after another, in key order, as the
        // scalar voice loop adds them (a silent key adds an exact zero).
        for (int b = 0; b < 4; ++b)
        {
            double sum = busSums[b][j];
            for (int i = 0; i < L.count; ++i)
                sum += L.out[b][i];
            busSums[b][j] = sum;
        }
    }
}

const char* TargetNameOfThisBuild()
{
    return hwy::TargetName (HWY_TARGET);
}
} // namespace HWY_NAMESPACE
} // namespace veltrane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <algorithm>

namespace veltrane
{
HWY_EXPORT (RenderLanes);
HWY_EXPORT (TargetNameOfThisBuild);

namespace simd
{
    void pinTarget (Target target) noexcept
    {
        hwy::SetSupportedTargetsForTest (0);
        if (target == Target::baseline)
            hwy::SetSupportedTargetsForTest (HWY_STATIC_TARGET);
        else if (target == Target::avx2 && (hwy::SupportedTargets() & HWY_AVX2) != 0)
            hwy::SetSupportedTargetsForTest (HWY_AVX2 | HWY_STATIC_TARGET);
    }

    const char* activeTargetName() noexcept
    {
        return HWY_DYNAMIC_DISPATCH (TargetNameOfThisBuild)();
    }
} // namespace simd

void VoiceLanes::render (const std::uint32_t* phases, const std::uint32_t* steps, int n, double* const* busSums) noexcept
{
    if (data.count > 0)
        HWY_DYNAMIC_DISPATCH (RenderLanes) (data, phases, steps, n, busSums);
}

namespace
{
    constexpr double kMinCutoff = 20.0;
    constexpr double kMaxCutoff = 20000.0;

    double flag (bool b) noexcept { return b ? 1.0 : 0.0; }

    /** G for a key-tracked cutoff, as the voice's filter would hold it once updated. */
    double trackedG (const TptOnePole& filter, double cutoff, double sampleRate) noexcept
    {
        return cutoff == filter.getCutoffFrequency() ? filter.getG() : TptOnePole::gFor (cutoff, sampleRate);
    }
} // namespace

void VoiceLanes::load (std::vector<KeyVoice>& voices, std::uint64_t activeKeys, const ParameterBlock& p) noexcept
{
    auto& L = data;
    L.pianoTimbre = p.cur (Slot::pianoTimbre);
    for (int s = 0; s < kNumSections; ++s)
    {
        const auto& mix = p.mix (static_cast<Section> (s));
        L.mix[s].count = mix.count;
        for (int t = 0; t < mix.count; ++t)
        {
            L.mix[s].footage[t] = mix.terms[(size_t) t].footage;
            L.mix[s].weight[t] = mix.terms[(size_t) t].weight;
        }
    }

    int i = 0;
    for (std::uint64_t keys = activeKeys; keys != 0 && i < kMaxLanes; keys &= keys - 1, ++i)
    {
        const int index = __builtin_ctzll (keys);
        auto& v = voices[(size_t) index];
        L.key[i] = index;
        L.master[i] = v.oscillator.masterIndex;

        for (int s = 0; s < kNumSections; ++s)
        {
            auto& e = v.envelopes[(size_t) s];
            // A pending note-on enters the attack on the first step, as step() does.
            if (e.trigger)
            {
                e.trigger = false;
                e.state = AdsrEnvelope::attack;
            }
            L.envState[s][i] = (double) e.state;
            L.envLevel[s][i] = e.level;
            L.envOutput[s][i] = e.output;
            L.envAttack[s][i] = e.attackCoef;
            L.envDecay[s][i] = e.decayCoef;
            L.envRelease[s][i] = e.releaseCoef;
            L.envSustain[s][i] = e.sustainLevel;
            L.envDecayZero[s][i] = flag (e.decayTime == 0.0);
            L.envHold[s][i] = flag (e.hold);
            L.on[s][i] = flag (v.sectionOn[(size_t) s]);
            L.everOn[s][i] = 0.0;
        }

        for (int r = 0; r < 5; ++r)
        {
            L.shift[r][i] = (std::uint64_t) v.oscillator.squareShift[(size_t) r];
            L.scale[r][i] = v.oscillator.squareScale[(size_t) r];
        }
        for (int k = 0; k < kNumFootages; ++k)
        {
            L.footState[k][i] = v.oscillator.filters[(size_t) k].state;
            L.footCoef[k][i] = v.oscillator.filters[(size_t) k].coefficient;
        }

        const double rate = v.spec.sampleRate;
        const bool left = v.leftHand;
        L.bassG[i] = trackedG (v.bassFilter, juce::jlimit (kMinCutoff, kMaxCutoff, v.bassCutoff), rate);
        L.bassS[i] = v.bassFilter.state();
        L.pianoG[i] = trackedG (v.pianoToneFilter, juce::jlimit (kMinCutoff, kMaxCutoff, v.pianoCutoff), rate);
        L.pianoS[i] = v.pianoToneFilter.state();
        L.phaseG[i] = v.pianoPhaseFilter.getG();
        L.phaseS[i] = v.pianoPhaseFilter.state();
        L.clavG[i] = v.clavichordFilter.getG();
        L.clavS[i] = v.clavichordFilter.state();
        L.brassCoef[i] = v.brassToneFilter.coefficient;
        L.brassS[i] = v.brassToneFilter.state;
        L.celloCoef[i] = v.celloFilter.coefficient;
        L.celloS[i] = v.celloFilter.state;

        L.bassGain[i] = v.bassGain;
        L.pianoGain[i] = left ? v.pianoGainLeft : v.pianoGainRight;
        L.pianosGain[i] = v.pianosGain;
        L.clavGain[i] = left ? v.clavichordGainLeft : v.clavichordGainRight;
        L.clavComp[i] = v.clavichordCompensation;
        L.brassGain[i] = left ? v.brassGainLeft : v.brassGainRight;
        L.celloGain[i] = left ? v.celloGainLeft : v.celloGainRight;
        L.violinGain[i] = left ? v.violinGainLeft : v.violinGainRight;
        L.velocityGain[i] = v.noteVelocityGain;
        L.active[i] = 1.0;
        L.everActive[i] = 0.0;
    }
    L.count = i;

    // Whole vectors: the lanes past the last key are silent keys that never run.
    L.padded = std::min (kMaxLanes, (i + 7) & ~7);
    for (; i < L.padded; ++i)
    {
        for (int s = 0; s < kNumSections; ++s)
        {
            L.envState[s][i] = 0.0;
            L.on[s][i] = 0.0;
        }
        L.master[i] = 0;
        L.active[i] = 0.0;
    }
}

std::uint64_t VoiceLanes::store (std::vector<KeyVoice>& voices) noexcept
{
    auto& L = data;
    std::uint64_t sounding = 0;
    for (int i = 0; i < L.count; ++i)
    {
        auto& v = voices[(size_t) L.key[i]];
        for (int s = 0; s < kNumSections; ++s)
        {
            auto& e = v.envelopes[(size_t) s];
            e.state = (int) L.envState[s][i];
            e.level = L.envLevel[s][i];
            e.output = L.envOutput[s][i];
        }

        for (int k = 0; k < kNumFootages; ++k)
            v.oscillator.filters[(size_t) k].state = L.footState[k][i];
        if (L.everActive[i] != 0.0)
            for (int k = 0; k < kNumFootages; ++k)
                v.oscillator.outputs[(size_t) k] = L.footState[k][i];

        // A key-tracked filter takes its cutoff the first time its section renders.
        if (L.everOn[(int) Section::bass][i] != 0.0)
        {
            const double cutoff = juce::jlimit (kMinCutoff, kMaxCutoff, v.bassCutoff);
            if (cutoff != v.bassFilter.getCutoffFrequency())
                v.bassFilter.setCutoffFrequency (cutoff);
        }
        if (L.everOn[(int) Section::piano][i] != 0.0)
        {
            const double cutoff = juce::jlimit (kMinCutoff, kMaxCutoff, v.pianoCutoff);
            if (cutoff != v.pianoToneFilter.getCutoffFrequency())
                v.pianoToneFilter.setCutoffFrequency (cutoff);
        }
        v.bassFilter.setState (L.bassS[i]);
        v.pianoToneFilter.setState (L.pianoS[i]);
        v.pianoPhaseFilter.setState (L.phaseS[i]);
        v.clavichordFilter.setState (L.clavS[i]);
        v.brassToneFilter.state = L.brassS[i];
        v.celloFilter.state = L.celloS[i];

        if (L.active[i] != 0.0)
        {
            sounding |= std::uint64_t (1) << L.key[i];
        }
        else
        {
            v.active = false;
            v.note = -1;
            v.velocity = 0;
        }
    }
    return sounding;
}
} // namespace veltrane
#endif // HWY_ONCE
