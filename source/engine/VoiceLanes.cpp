// The voice lanes: notes, the pedal and the control updates in plain C++, the
// per-sample kernel compiled once per instruction set by Google Highway and
// chosen at run time.

#include "engine/VoiceLanes.h"

#include "dsp/Math.h"
#include "effects/NyquistLimit.h"
#include "effects/TptOnePole.h"
#include "engine/CutoffLimits.h"
#include "engine/FootageLayout.h"
#include "engine/LevelRule.h"
#include "engine/OnePoleFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>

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

// A mixture is (a + b / 2) / 1.5. b / 2 is b * 0.5 to the last bit (halving
// is exact). Where both squares are a plain +1 or -1 the sum is +-0.5 or
// +-1.5, and for those the product with the double nearest 2/3 rounds to the
// same double as the quotient; elsewhere the true quotient is taken.
constexpr double kTwoThirds = 2.0 / 3.0;

// What no section hears costs nothing: a footage no voicing mixes is never
// smoothed, and a mixture no voicing mixes is never formed. The piano's
// timbre reads the 2' whatever the voicings.
constexpr std::array<bool, kNumFootages> kHeard = [] {
    std::array<bool, kNumFootages> heard {};
    for (int k = 0; k < kNumFootages; ++k)
        heard[(size_t) k] = k == F2 || isMixedFootage (static_cast<Footage> (k));
    return heard;
}();
constexpr bool isHeard (int footage) { return kHeard[(size_t) footage]; }
// BRASS and CELLO mix the same footages with the same weights: one mix serves both.
constexpr bool kCelloSharesBrassMix = [] {
    const auto& brass = kSectionFootages[(int) Section::brass];
    const auto& cello = kSectionFootages[(int) Section::cello];
    if (brass.count != cello.count)
        return false;
    for (int t = 0; t < brass.count; ++t)
        if (brass.terms[(size_t) t].footage != cello.terms[(size_t) t].footage || brass.terms[(size_t) t].weight != cello.terms[(size_t) t].weight)
            return false;
    return true;
}();
// One past the highest mixture heard (M16 is 0).
constexpr int kMixturesHeard = [] {
    int rows = 0;
    for (int r = 0; r < 4; ++r)
        if (isHeard (M16 + r))
            rows = r + 1;
    return rows;
}();
static_assert (0.5 * kTwoThirds == 0.5 / 1.5 && -0.5 * kTwoThirds == -0.5 / 1.5, "the mixture shortcut must round like the quotient");
static_assert (1.5 * kTwoThirds == 1.5 / 1.5 && -1.5 * kTwoThirds == -1.5 / 1.5, "the mixture shortcut must round like the quotient");

/** The kernel on vectors of D's width: the target's full width, or a
    narrower one for the last few keys (see RenderLanes()). */
template <class DTag>
struct Kernel
{
    using D = DTag;
    using DU = hn::RebindToUnsigned<D>;
    using DI = hn::RebindToSigned<D>;
    using V = hn::Vec<D>;
    using VU = hn::Vec<DU>;
    using VI = hn::Vec<DI>;
    using M = hn::Mask<D>;

    /** An unsigned value below 2^52 as a double, exactly. */
    static HWY_INLINE V toDouble (DU du, VU u)
    {
        const D d;
        const auto magic = hn::Set (du, 0x4330000000000000ULL); // 2^52 as a double's bits
        return hn::Sub (hn::BitCast (d, hn::Or (u, magic)), hn::Set (d, 4503599627370496.0));
    }

    /** The values of one sample's row of twelve master values (phases or steps)
        for each lane's master. With 512-bit vectors the whole row fits in two
        registers, and a two-register permute picks from them in one cheap step
        where a gather would load lane by lane; the row then must have four more
        readable entries after its twelve. */
    static HWY_INLINE VU masterValues (DU du, const std::uint64_t* row, VI master)
    {
#if HWY_TARGET == HWY_AVX3
        if constexpr (sizeof (VU) == 64)
        {
            const VU lo = hn::LoadU (du, row), hi = hn::LoadU (du, row + 8);
            return VU { _mm512_permutex2var_epi64 (lo.raw, master.raw, hi.raw) };
        }
#endif
        return hn::GatherIndex (du, row, master);
    }

    /** masterValues() for the lanes whose masters start at `masters`. The
        narrower vectors of the last keys take the same permute on the low
        lanes of a 512-bit one, for which the row of masters is long enough. */
    static HWY_INLINE VU masterValuesOf (DU du, const std::uint64_t* row, const std::int64_t* masters)
    {
#if HWY_TARGET == HWY_AVX3
        if constexpr (sizeof (VU) < 64)
        {
            using Wide = Kernel<hn::ScalableTag<double>>;
            const auto all = Wide::masterValues (typename Wide::DU(), row, hn::LoadU (typename Wide::DI(), masters));
            if constexpr (sizeof (VU) == 32)
                return hn::LowerHalf (all);
            else
                return hn::LowerHalf (hn::LowerHalf (all));
        }
#endif
        return masterValues (du, row, hn::Load (DI(), masters));
    }

    /** Where a lane is near an edge of the two-sample polynomial band-limited
        step at u, and the numerator of its position within the step: u / dt
        before the edge (near0), (u - 1) / dt after it (near1). */
    struct StepEdge
    {
        M near0, near1;
        V numerator;
    };

    static HWY_INLINE StepEdge stepEdge (D d, V u, V dt)
    {
        const V one = hn::Set (d, 1.0);
        StepEdge e;
        e.near0 = hn::Lt (u, dt);
        e.near1 = hn::AndNot (e.near0, hn::Gt (u, hn::Sub (one, dt)));
        e.numerator = hn::IfThenElse (e.near0, u, hn::Sub (u, one));
        return e;
    }

    /** The step's value from x (the numerator over dt), lane by lane as
        the scalar reference model's blep() computes it: 0 away from the edge. */
    static HWY_INLINE V stepValue (D d, const StepEdge& e, V x)
    {
        const V one = hn::Set (d, 1.0), two = hn::Set (d, 2.0);
        const V x2 = hn::Mul (x, x);
        const V r0 = hn::Sub (hn::Sub (hn::Mul (two, x), x2), one);
        const V r1 = hn::Add (hn::Add (x2, hn::Mul (two, x)), one);
        return hn::IfThenElse (e.near0, r0, hn::IfThenElseZero (e.near1, r1));
    }

    /** What stays fixed while a vector of lanes renders a sub-block, and what it
        gathers over the sub-block. */
    struct VectorPass
    {
        // Envelopes held in sustain (or idle) in every lane stay so for the whole
        // pass: their output and sounding lanes are known before it starts.
        bool frozen[kNumSections];
        // The stages an envelope that is not frozen can reach within the pass:
        // an attack may end in a decay, a decay in a sustain, a release in idle
        // (or a sustain under the pedal). Stages no lane can reach are not looked for.
        bool mayAttack[kNumSections], mayDecay[kNumSections], mayRelease[kNumSections];
        V frozenOutput[kNumSections];
        M frozenSounding[kNumSections];
        M switchOn[kNumSections]; // the section is switched on for the lane's hand
    };

    /** One section's envelope times and the pedal as vectors, set once per pass. */
    struct EnvelopeTimes
    {
        V attack, decay, release, sustain, afterAttack;
        M hold;
        bool mayAttack, mayDecay, mayRelease;

        EnvelopeTimes (D d, const VoiceLanes::Data& L, int s, const VectorPass& pass)
        {
            const auto& times = L.envelope[s];
            attack = hn::Set (d, times.attack);
            decay = hn::Set (d, times.decay);
            release = hn::Set (d, times.release);
            sustain = hn::Set (d, times.sustain);
            afterAttack = hn::Set (d, times.decayZero ? 3.0 : 2.0);
            hold = hn::Ne (hn::Set (d, L.hold ? 1.0 : 0.0), hn::Zero (d));
            mayAttack = pass.mayAttack[s];
            mayDecay = pass.mayDecay[s];
            mayRelease = pass.mayRelease[s];
        }
    };

    /** AdsrEnvelope::step() for every lane of one section, on its state held
        in registers for the pass; returns the output, and in `sounding` the
        lanes whose envelope is not idle after the step. Only the stages some
        lane is in are computed: a held chord spends nearly all its time in
        sustain, where nothing but the output moves. */
    static HWY_INLINE V stepEnvelope (D d, const EnvelopeTimes& times, V& state, V& level, V& output, M& sounding)
    {
        const V zero = hn::Zero (d), one = hn::Set (d, 1.0), two = hn::Set (d, 2.0), three = hn::Set (d, 3.0), four = hn::Set (d, 4.0);
        const V tolerance = hn::Set (d, AdsrEnvelope::kArrivalTolerance);
        const V sustain = times.sustain;
        const M hold = times.hold;

        // (Sustain without the pedal, or idle, in every lane is a frozen pass and never comes here.)
        const M isSustain = hn::Eq (state, three);
        V newLevel = level, newOutput = output, newState = state;

        const M isAttack = hn::Eq (state, one);
        if (times.mayAttack && ! hn::AllFalse (d, isAttack))
        {
            const V levelA = hn::Add (level, hn::Mul (hn::Sub (one, level), times.attack));
            const M attackDone = hn::Ge (levelA, hn::Set (d, AdsrEnvelope::kAttackEnd));
            const V outA = hn::IfThenElse (attackDone, hn::Set (d, AdsrEnvelope::kAttackEnd), levelA);
            const V stateA = hn::IfThenElse (attackDone, times.afterAttack, one);
            newLevel = hn::IfThenElse (isAttack, levelA, newLevel);
            newOutput = hn::IfThenElse (isAttack, outA, newOutput);
            newState = hn::IfThenElse (isAttack, stateA, newState);
        }

        const M isDecay = hn::Eq (state, two);
        if (times.mayDecay && ! hn::AllFalse (d, isDecay))
        {
            const V levelD = hn::Add (level, hn::Mul (hn::Sub (sustain, level), times.decay));
            const M decayDone = hn::Le (hn::Abs (hn::Sub (levelD, sustain)), tolerance);
            const V outD = hn::IfThenElse (decayDone, sustain, levelD);
            const V stateD = hn::IfThenElse (decayDone, three, two);
            newLevel = hn::IfThenElse (isDecay, levelD, newLevel);
            newOutput = hn::IfThenElse (isDecay, outD, newOutput);
            newState = hn::IfThenElse (isDecay, stateD, newState);
        }

        // Sustain: the pedal holds the last output.
        newOutput = hn::IfThenElse (hn::AndNot (hold, isSustain), sustain, newOutput);

        const M isRelease = hn::Eq (state, four);
        if (times.mayRelease && ! hn::AllFalse (d, isRelease))
        {
            // The pedal turns a release back into a sustain at its current output.
            newState = hn::IfThenElse (hn::And (hold, isRelease), three, newState);
            const M releasing = hn::AndNot (hold, isRelease);
            if (! hn::AllFalse (d, releasing))
            {
                const V levelR = hn::Add (level, hn::Mul (hn::Sub (zero, level), times.release));
                const M releaseDone = hn::Le (levelR, tolerance);
                const V outR = hn::IfThenElseZero (hn::Not (releaseDone), levelR);
                const V stateR = hn::IfThenElse (releaseDone, zero, four);
                newLevel = hn::IfThenElse (releasing, levelR, newLevel);
                newOutput = hn::IfThenElse (releasing, outR, newOutput);
                newState = hn::IfThenElse (releasing, stateR, newState);
            }
        }

        level = newLevel;
        output = newOutput;
        state = newState;
        sounding = hn::Ne (newState, zero);
        return newOutput;
    }

    /** One band-limited square of every lane: the master phase shifted left by
        the lane's octave shift, exactly as the scalar reference model forms it.

        Away from its edges a square is exactly +1 or -1; whether a lane is near
        an edge is decided on the fixed-point phase, where it is exact: with the
        step D = dt * 2^32 (dt is a power of two times the step, so exact too) and
        the position m within the half cycle, a band-limited step is under way
        exactly when m < D or m > 2^31 - D. Only then, or for a lane without this
        octave (scale 0) or at or above Nyquist (D >= 2^31), is the step
        computed: from the fixed-point distance to the edge while steps are
        short, in the scalar voice's doubles once a step may reach both edges.
        `special` tells which lanes were not a plain +1 or -1. With
        `edgesEverywhere`, the step is computed without first asking whether
        any lane needs it: for squares that are near an edge on most samples,
        where the question mostly says yes and costs a mispredicted branch
        when it does not; the lanes' values are the same. */
    template <bool edgesEverywhere = false>
    static HWY_INLINE V square (D d, VU phase, VU step, VU shift, V scale, M& special)
    {
        const DU du;
        const DI di;
        const V zero = hn::Zero (d), one = hn::Set (d, 1.0), half = hn::Set (d, 0.5);
        const VU shifted = hn::And (hn::Shl (phase, shift), hn::Set (du, 0xFFFFFFFFULL));
        const VI stepShifted = hn::BitCast (di, hn::Shl (step, shift));
        const VI halfCycle = hn::Set (di, 0x80000000LL);
        const VI position = hn::BitCast (di, hn::And (shifted, hn::Set (du, 0x7FFFFFFFULL)));
        const auto nearEdge = hn::Or (hn::Lt (position, stepShifted), hn::Gt (position, hn::Sub (halfCycle, stepShifted)));
        const auto aboveNyquist = hn::Gt (stepShifted, hn::Sub (halfCycle, hn::Set (di, 1)));
        special = hn::Or (hn::RebindMask (d, hn::Or (nearEdge, aboveNyquist)), hn::Eq (scale, zero));

        const M firstHalf = hn::RebindMask (d, hn::Lt (hn::BitCast (di, shifted), halfCycle));
        const V naive = hn::IfThenElse (firstHalf, one, hn::Neg (one));
        if (! edgesEverywhere && hn::AllFalse (d, special))
            return naive;

        // A step of at most a quarter cycle (D <= 2^30, every square below
        // 12 kHz at 48 kHz) is near one edge at a time: the one behind it
        // (m < D) or the one ahead (m > 2^31 - D). The scalar voice's u / dt
        // is then the distance to that edge over D, both exact as doubles, so
        // the quotient rounds the same; ahead, -(a / D) is (-a) / D. Behind in
        // the first half cycle or ahead in the second is the rise, which adds
        // its step; the fall subtracts it.
        if (hn::AllFalse (di, hn::Gt (stepShifted, hn::Set (di, 0x40000000LL))))
        {
            const V two = hn::Set (d, 2.0);
            const auto behindEdge = hn::Lt (position, stepShifted);
            const M behind = hn::RebindMask (d, behindEdge);
            const VI distance = hn::IfThenElse (behindEdge, position, hn::Sub (halfCycle, position));
            const V q = hn::Div (toDouble (du, hn::BitCast (du, distance)), toDouble (du, hn::BitCast (du, stepShifted)));
            const V x = hn::IfThenElse (behind, q, hn::Neg (q));
            const V x2 = hn::Mul (x, x);
            const V step2x = hn::Mul (two, x);
            const V r = hn::IfThenElse (behind, hn::Sub (hn::Sub (step2x, x2), one), hn::Add (hn::Add (x2, step2x), one));
            const M rise = hn::Or (hn::And (firstHalf, behind), hn::Not (hn::Or (firstHalf, behind)));
            const V edged = hn::IfThenElse (rise, hn::Add (naive, r), hn::Sub (naive, r));
            return hn::IfThenZeroElse (hn::Eq (scale, zero), hn::IfThenElse (hn::RebindMask (d, nearEdge), edged, naive));
        }

        const V phaseScale = hn::Set (d, 1.0 / 4294967296.0);
        const V inc = hn::Mul (toDouble (du, step), phaseScale);
        const V t = hn::Mul (toDouble (du, shifted), phaseScale);
        const V dt = hn::Mul (scale, inc);
        V u2 = hn::Add (t, half);
        u2 = hn::IfThenElse (hn::Ge (u2, one), hn::Sub (u2, one), u2);
        // Each lane divides only the numerator of the edge it is near; where no
        // lane is near both steps' edges at once (dt <= 1/4 always is), one
        // division serves both steps.
        const StepEdge rise = stepEdge (d, t, dt), fall = stepEdge (d, u2, dt);
        const M nearRise = hn::Or (rise.near0, rise.near1), nearFall = hn::Or (fall.near0, fall.near1);
        V xRise, xFall;
        if (hn::AllFalse (d, hn::And (nearRise, nearFall)))
            xRise = xFall = hn::Div (hn::IfThenElse (nearRise, rise.numerator, fall.numerator), dt);
        else
            xRise = hn::Div (rise.numerator, dt), xFall = hn::Div (fall.numerator, dt);
        const V value = hn::Sub (hn::Add (naive, stepValue (d, rise, xRise)), stepValue (d, fall, xFall));
        return hn::IfThenElseZero (hn::And (hn::Ne (scale, zero), hn::Lt (dt, half)), value);
    }

    /** Whether a square cannot reach an edge during a whole pass of `samples`
        samples in any lane, and if so its fixed value (+1, -1, or 0 where the
        lane has no such octave) and `special` as square() gives it.

        Vibrato, the bend and the tuning move every master's step from sample to
        sample; D, the largest shifted step of the pass, bounds them all. From
        the position m within the half cycle at the pass's first sample, sample j
        is at most m + j D, so m >= D and m + samples D <= 2^31 keep every sample
        clear of both edges (m < D, m > 2^31 - D) and in the same half cycle:
        square() would then take its plain path, or give exactly +1 or -1 from
        the exact one, on every sample. A square that fails this in any lane is
        formed sample by sample as before.

        Only the shared squares use it: their entries run up the keyboard in
        order, so the low vectors are clear nearly every pass. A few keys spread
        over the keyboard rarely have a whole vector clear, and there the check
        costs more than the plain per-sample test it would save. */
    static HWY_INLINE bool steadySquare (D d, VU phase, VU largestStep, VU shift, V scale, int samples, V& value, M& special)
    {
        const DU du;
        const DI di;
        const V zero = hn::Zero (d), one = hn::Set (d, 1.0);
        const VU shifted = hn::And (hn::Shl (phase, shift), hn::Set (du, 0xFFFFFFFFULL));
        const VI halfCycle = hn::Set (di, 0x80000000LL);
        const VI position = hn::BitCast (di, hn::And (shifted, hn::Set (du, 0x7FFFFFFFULL)));
        const VI stepShifted = hn::BitCast (di, hn::Shl (largestStep, shift));
        VI reach = position;
        for (int j = 0; j < samples; ++j)
            reach = hn::Add (reach, stepShifted);
        const M silent = hn::Eq (scale, zero);
        const M clear = hn::RebindMask (d, hn::Not (hn::Or (hn::Lt (position, stepShifted), hn::Gt (reach, halfCycle))));
        if (! hn::AllTrue (d, hn::Or (clear, silent)))
            return false;
        special = silent;
        value = hn::IfThenZeroElse (silent, hn::IfThenElse (hn::RebindMask (d, hn::Lt (hn::BitCast (di, shifted), halfCycle)), one, hn::Neg (one)));
        return true;
    }

    /** The mixture (a + b / 2) / 1.5 of two squares; special: lanes where either was not a plain +1 or -1. */
    static HWY_INLINE V mixture (D d, V a, V b, M special)
    {
        const V sum = hn::Add (a, hn::Mul (b, hn::Set (d, 0.5)));
        return hn::AllFalse (d, special) ? hn::Mul (sum, hn::Set (d, kTwoThirds)) : hn::Div (sum, hn::Set (d, 1.5));
    }

    /** The shared squares and mixtures of a pass of `samples` samples, for
        every entry. An entry vector whose squares stay away from their edges
        for the whole pass is decided once (see steadySquare()). */
    static HWY_INLINE void renderSharedSquares (D d, VoiceLanes::Data& L, int samples, const std::uint64_t* phaseRows, const std::uint64_t* stepRows)
    {
        constexpr int kSub = VoiceLanes::kSubBlock;
        const DU du;
        const DI di;
        const size_t N = hn::Lanes (d);
        const V zero = hn::Zero (d), one = hn::Set (d, 1.0);

        // The entries' masters repeat every twelve entries (an octave of keys),
        // so the masters' phases and steps repeat every `period` vectors.
        const size_t period = std::lcm (N, (size_t) 12) / N;
        VU phases[kSub][12], steps[kSub][12], largest[12];
        for (size_t v = 0; v < period; ++v)
        {
            const VI master = hn::Load (di, L.entryMaster + v * N);
            for (int jj = 0; jj < samples; ++jj)
            {
                phases[jj][v] = masterValues (du, phaseRows + jj * 12, master);
                steps[jj][v] = masterValues (du, stepRows + jj * 12, master);
                // The largest step of the pass (steps are below 2^32: signed compares serve).
                largest[v] = jj == 0 ? steps[0][v] : hn::BitCast (du, hn::Max (hn::BitCast (di, largest[v]), hn::BitCast (di, steps[jj][v])));
            }
        }
        for (size_t x = 0, v = 0; x < (size_t) L.entryCount; x += N, v = v + 1 == period ? 0 : v + 1)
        {
            const VU shift = hn::Load (du, L.entryShift + x);
            const V scale = hn::Load (d, L.entryScale + x);
            V value;
            M special;
            if (steadySquare (d, phases[0][v], largest[v], shift, scale, samples, value, special))
            {
                for (int jj = 0; jj < samples; ++jj)
                {
                    hn::Store (value, d, L.sharedSquare[jj] + x);
                    hn::Store (hn::IfThenElse (special, one, zero), d, L.sharedSpecial[jj] + x);
                }
                continue;
            }
            // The four octaves of entries above the keys (the higher footages
            // of the upper keys, up to 11 kHz) have periods of a few dozen
            // samples down to four: some lane is near an edge on most samples.
            const auto eachSample = [&] (auto edgesEverywhere) HWY_ATTR {
                for (int jj = 0; jj < samples; ++jj)
                {
                    hn::Store (square<decltype (edgesEverywhere)::value> (d, phases[jj][v], steps[jj][v], shift, scale, special), d,
                               L.sharedSquare[jj] + x);
                    hn::Store (hn::IfThenElse (special, one, zero), d, L.sharedSpecial[jj] + x);
                }
            };
            if (x >= (size_t) L.count)
                eachSample (std::true_type {});
            else
                eachSample (std::false_type {});
        }
        // Entry x mixes its square with the one an octave up (x + 12). Lane l
        // reads mixture r at entry l + 12 r: only the entries of the heard
        // mixtures are formed.
        constexpr int rows = kMixturesHeard;
        const size_t mixCount = rows == 0 ? 0 : std::min ((size_t) L.entryCount - 12, (size_t) (L.count + 12 * (rows - 1)));
        for (int jj = 0; jj < samples; ++jj)
        {
            const double* const squares = L.sharedSquare[jj];
            const double* const specials = L.sharedSpecial[jj];
            for (size_t x = 0; x < mixCount; x += N)
            {
                const M special = hn::Ne (hn::Or (hn::Load (d, specials + x), hn::LoadU (d, specials + x + 12)), zero);
                hn::Store (mixture (d, hn::Load (d, squares + x), hn::LoadU (d, squares + x + 12), special), d, L.sharedMix[jj] + x);
            }
        }
    }

    /** One first-order TPT step on the lanes of mask, its state in a register; returns its low-pass output y. */
    static HWY_INLINE V tpt (V& state, V gain, V x, M mask)
    {
        const V v = hn::Mul (gain, hn::Sub (x, state));
        const V y = hn::Add (v, state);
        state = hn::IfThenElse (mask, hn::Add (y, v), state);
        return y;
    }

    /** One one-pole smoothing step on the lanes of mask, its state in a register; returns the new state. */
    static HWY_INLINE V onePole (V& state, V coefficient, V x, M mask)
    {
        const V next = hn::Add (state, hn::Mul (hn::Sub (x, state), coefficient));
        state = hn::IfThenElse (mask, next, state);
        return next;
    }

    /** Term t of section s's mix: its weight times its footage. */
    template <int s, int t>
    static HWY_INLINE V mixTerm (D d, const V* q)
    {
        constexpr FootageTerm term = kSectionFootages[s].terms[(size_t) t];
        if constexpr (term.weight == 1.0)
            return q[term.footage]; // 1 q is q
        else
            return hn::Mul (hn::Set (d, term.weight), q[term.footage]);
    }

    template <int s, int... t>
    static HWY_INLINE V mixTerms (D d, const V* q, std::integer_sequence<int, t...>)
    {
        V m = mixTerm<s, 0> (d, q);
        ((m = hn::Add (m, mixTerm<s, t + 1> (d, q))), ...);
        return m;
    }

    /** A section's mix of the smoothed footages: the weighted sum in footage
        order, as the scalar voice forms it from 0. Its terms are constants
        here, so the sum starts at the first term (a smoothed footage is never
        -0: it starts at +0, and a sum is -0 only of two -0s; so 0 + w q is
        w q to the bit) and a weight of 1 multiplies nothing. */
    template <Section section>
    static HWY_INLINE V mixOf (D d, const V* q)
    {
        constexpr int s = (int) section;
        static_assert (kSectionFootages[s].count > 0, "a section mixes at least one footage");
        return mixTerms<s> (d, q, std::make_integer_sequence<int, kSectionFootages[s].count - 1>());
    }

    /** What a pass over the lanes [i, i + N) works on, sample by sample: the
        envelopes' outputs and which of them sound, which keys sound, the
        footages and what each section takes from them, and the four bus outputs. The pass runs in stages, each over
        all its samples with its state in registers: loaded once, stored once,
        and what is fixed for the lanes (gains, coefficients) read once. Every
        lane still takes exactly the scalar voice's operations in its order;
        only independent work is regrouped. */
    struct PassSignals
    {
        static constexpr int kSub = VoiceLanes::kSubBlock;
        int samples;
        // A frozen section's envelope shows the same output and sounding lanes
        // on every sample of the pass: it keeps them once, in the first row.
        bool frozen[kNumSections];
        V env[kSub][kNumSections];
        M sounding[kSub][kNumSections];
        M running[kSub]; // some envelope of the key sounds after the sample's tick
        // Where each section sounds (see findSounding()), and whether on any sample.
        bool sounds[kNumSections];
        M on[kNumSections][kSub];
        // A frozen section whose envelope shows exactly 0 in every lane (a
        // held key's percussive sections, decayed to their sustain of 0):
        // its filters still run, for a later release or strike starts from
        // their state, but what it would add to its bus is skipped. That is
        // exact: the product with the envelope is +-0, and a bus, which
        // starts at +0 and is -0 only as the sum of two -0s, is never -0, so
        // adding +-0 leaves its bits as they are.
        bool mute[kNumSections];
        // The squares and mixtures formed here for the smoothers (when the
        // lanes do not read the shared rows).
        V q[kSub][kNumFootages];
        // What each sounding section takes from the smoothed footages: its mix,
        // and for the piano the PIANO TIMBRE share of the 2' on top.
        V input[kSub][kNumSections];
        V out[kSub][4];

        V envOf (int jj, int s) const { return env[frozen[s] ? 0 : jj][s]; }
        M onAt (int jj, int s) const { return on[s][frozen[s] ? 0 : jj]; }

        /** Adds a section's sample to its bus where the section sounds; a
            muted section adds nothing, and what it would add is never formed. */
        template <class Sample>
        void addToBus (int jj, int bus, int s, Sample sample)
        {
            if (mute[s])
                return;
            V& b = out[jj][bus];
            b = hn::IfThenElse (onAt (jj, s), hn::Add (b, sample()), b);
        }
    };

    /** Stage 1, the tick: the six envelopes; a key with all six idle falls silent. */
    static HWY_INLINE void renderEnvelopes (D d, VoiceLanes::Data& L, size_t i, const VectorPass& pass, PassSignals& p)
    {
        // The keys that sound through a frozen section sound on every sample.
        M frozenRunning = hn::FirstN (d, 0);
        for (int s = 0; s < kNumSections; ++s)
        {
            p.frozen[s] = pass.frozen[s];
            if (pass.frozen[s])
            {
                p.env[0][s] = pass.frozenOutput[s];
                p.sounding[0][s] = pass.frozenSounding[s];
                frozenRunning = hn::Or (frozenRunning, pass.frozenSounding[s]);
                continue;
            }
            const EnvelopeTimes times (d, L, s, pass);
            V state = hn::Load (d, L.envState[s] + i), level = hn::Load (d, L.envLevel[s] + i), output = hn::Load (d, L.envOutput[s] + i);
            // Where every lane decays (the long fall of the percussive
            // sections), a step is the decay alone, until some lane arrives.
            const V decaying = hn::Set (d, 2.0), arrived = hn::Set (d, 3.0), tolerance = hn::Set (d, AdsrEnvelope::kArrivalTolerance);
            bool allDecay = hn::AllTrue (d, hn::Eq (state, decaying));
            for (int jj = 0; jj < p.samples; ++jj)
            {
                if (! allDecay)
                {
                    p.env[jj][s] = stepEnvelope (d, times, state, level, output, p.sounding[jj][s]);
                    continue;
                }
                level = hn::Add (level, hn::Mul (hn::Sub (times.sustain, level), times.decay));
                const M done = hn::Le (hn::Abs (hn::Sub (level, times.sustain)), tolerance);
                output = hn::IfThenElse (done, times.sustain, level);
                state = hn::IfThenElse (done, arrived, decaying);
                p.env[jj][s] = output;
                p.sounding[jj][s] = hn::Ne (state, hn::Zero (d));
                allDecay = hn::AllFalse (d, done);
            }
            hn::Store (state, d, L.envState[s] + i);
            hn::Store (level, d, L.envLevel[s] + i);
            hn::Store (output, d, L.envOutput[s] + i);
        }
        for (int jj = 0; jj < p.samples; ++jj)
        {
            M running = frozenRunning;
            for (int s = 0; s < kNumSections; ++s)
                if (! pass.frozen[s])
                    running = hn::Or (running, p.sounding[jj][s]);
            p.running[jj] = running;
        }
    }

    /** Stage 2: the five squares from the master phase (exact octaves,
        band-limited edges) and the mixtures heard, read from the shared rows or
        formed here; then the smoothers of the footages some section hears,
        which run while the key sounds, and each sounding section's mix. */
    static HWY_INLINE void renderFootages (D d, VoiceLanes::Data& L, size_t i, const std::uint64_t* phaseRows, const std::uint64_t* stepRows, PassSignals& p)
    {
        const DU du;
        if (! L.shared)
        {
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const VU phase = masterValuesOf (du, phaseRows + jj * 12, L.master + i);
                const VU step = masterValuesOf (du, stepRows + jj * 12, L.master + i);
                V* const q = p.q[jj];
                M special[5];
                for (int r = 0; r < 5; ++r)
                    q[r] = square (d, phase, step, hn::Load (du, L.shift[r] + i), hn::Load (d, L.scale[r] + i), special[r]);
                for (int r = 0; r < 4; ++r)
                    if (isHeard (M16 + r))
                        q[5 + r] = mixture (d, q[r], q[r + 1], hn::Or (special[r], special[r + 1]));
            }
        }

        // The nine smoothers are nine independent chains, each waiting on its
        // own last sample: stepped side by side, sample by sample, one fills
        // the others' waits. Each sample's smoothed footages go straight into
        // the inputs of the sections that sound, while they are in registers:
        // the stages after this one read one vector a sample, not nine.
        const V coefficient = hn::Set (d, L.footCoef);
        V s[kNumFootages];
        for (int k = 0; k < kNumFootages; ++k)
            s[k] = isHeard (k) ? hn::Load (d, L.footState[k] + i) : hn::Zero (d);
        const int bass = (int) Section::bass, piano = (int) Section::piano, clavichord = (int) Section::clavichord;
        const int brass = (int) Section::brass, cello = (int) Section::cello, violin = (int) Section::violin;
        const bool brassMix = p.sounds[brass] || (p.sounds[cello] && kCelloSharesBrassMix);
        const bool celloMix = p.sounds[cello] && ! kCelloSharesBrassMix;
        const V timbre = hn::Set (d, L.pianoTimbre), reciprocal = hn::Set (d, L.pianoTimbreReciprocal), divisor = hn::Set (d, L.pianoTimbreDivisor);
        for (int jj = 0; jj < p.samples; ++jj)
        {
            const M running = p.running[jj];
            for (int k = 0; k < kNumFootages; ++k)
            {
                if (! isHeard (k))
                    continue;
                const V raw = ! L.shared ? p.q[jj][k]
                            : k < 5      ? hn::LoadU (d, L.sharedSquare[jj] + i + 12 * k)
                                         : hn::LoadU (d, L.sharedMix[jj] + i + 12 * (k - 5));
                const V next = hn::Add (s[k], hn::Mul (hn::Sub (raw, s[k]), coefficient));
                s[k] = hn::IfThenElse (running, next, s[k]);
            }
            V* const input = p.input[jj];
            if (p.sounds[bass])
                input[bass] = mixOf<Section::bass> (d, s);
            if (p.sounds[piano])
            {
                // PIANO TIMBRE adds the 2' square, up to half weight; at 0 it adds an exact zero.
                V x = mixOf<Section::piano> (d, s);
                if (L.timbreMode == VoiceLanes::Data::Timbre::product)
                    x = hn::Add (x, hn::Mul (hn::Mul (timbre, s[F2]), reciprocal));
                else if (L.timbreMode == VoiceLanes::Data::Timbre::quotient)
                    x = hn::Add (x, hn::Div (hn::Mul (timbre, s[F2]), divisor));
                input[piano] = x;
            }
            if (p.sounds[clavichord])
                input[clavichord] = mixOf<Section::clavichord> (d, s);
            if (brassMix)
                input[brass] = mixOf<Section::brass> (d, s);
            if (celloMix)
                input[cello] = mixOf<Section::cello> (d, s);
            if (p.sounds[violin])
                input[violin] = mixOf<Section::violin> (d, s);
        }
        for (int k = 0; k < kNumFootages; ++k)
            if (isHeard (k))
                hn::Store (s[k], d, L.footState[k] + i);
    }

    /** Where each section sounds on each sample of the pass (switched on for
        the key's hand, its envelope running), and whether it sounds on any. A
        sample where it sounds in no lane may still be computed: its masks then
        keep every state and output as they were. */
    static HWY_INLINE void findSounding (D d, const VectorPass& pass, PassSignals& p)
    {
        for (int s = 0; s < kNumSections; ++s)
        {
            M* const on = p.on[s];
            p.mute[s] = pass.frozen[s] && hn::AllTrue (d, hn::Eq (pass.frozenOutput[s], hn::Zero (d)));
            if (pass.frozen[s])
            {
                on[0] = hn::And (pass.switchOn[s], pass.frozenSounding[s]);
                p.sounds[s] = ! hn::AllFalse (d, on[0]);
                continue;
            }
            bool any = false;
            for (int jj = 0; jj < p.samples; ++jj)
            {
                on[jj] = hn::And (pass.switchOn[s], p.sounding[jj][s]);
                any = any || ! hn::AllFalse (d, on[jj]);
            }
            p.sounds[s] = any;
        }
    }

    /** Stage 3: the bass, the pianos (piano, then clavichord, into one bus) and
        their filters, each section only where it is on and its envelope runs. */
    static HWY_INLINE void renderPercussive (D d, VoiceLanes::Data& L, size_t i, PassSignals& p)
    {
        const V two = hn::Set (d, 2.0);
        const V velocity = hn::Load (d, L.velocityGain + i);
        if (const int bass = (int) Section::bass; p.sounds[bass])
        {
            V state = hn::Load (d, L.bassS + i);
            const V g = hn::Load (d, L.bassG + i), gain = hn::Set (d, L.bassGain);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V y = tpt (state, g, p.input[jj][bass], p.onAt (jj, bass));
                const V e = hn::Mul (y, gain);
                p.addToBus (jj, 0, bass, [&] () HWY_ATTR { return hn::Mul (hn::Mul (e, p.envOf (jj, bass)), velocity); });
            }
            hn::Store (state, d, L.bassS + i);
        }
        if (const int piano = (int) Section::piano; p.sounds[piano])
        {
            V tone = hn::Load (d, L.pianoS + i), phase = hn::Load (d, L.phaseS + i);
            const V g = hn::Load (d, L.pianoG + i), phaseG = hn::Set (d, L.phaseG);
            const V gain = hn::Load (d, L.pianoGain + i), pianosGain = hn::Set (d, L.pianosGain);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V y = hn::Mul (hn::Mul (tpt (tone, g, p.input[jj][piano], p.onAt (jj, piano)), gain), pianosGain);
                const V ap = tpt (phase, phaseG, y, p.onAt (jj, piano));
                const V e = hn::Sub (hn::Mul (two, ap), y);
                p.addToBus (jj, 2, piano, [&] () HWY_ATTR { return hn::Mul (hn::Mul (e, p.envOf (jj, piano)), velocity); });
            }
            hn::Store (tone, d, L.pianoS + i);
            hn::Store (phase, d, L.phaseS + i);
        }
        if (const int clavichord = (int) Section::clavichord; p.sounds[clavichord])
        {
            V state = hn::Load (d, L.clavS + i);
            const V g = hn::Load (d, L.clavG + i), gain = hn::Load (d, L.clavGain + i), pianosGain = hn::Set (d, L.pianosGain);
            const V h = hn::Set (d, L.clavComp), level = hn::Set (d, VoiceLanes::kClavichordLevel);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V x = p.input[jj][clavichord];
                const V y = hn::Sub (x, tpt (state, g, x, p.onAt (jj, clavichord)));
                const V e = hn::Mul (hn::Mul (hn::Mul (hn::Mul (hn::Mul (y, gain), pianosGain), h), h), level);
                p.addToBus (jj, 2, clavichord, [&] () HWY_ATTR { return hn::Mul (hn::Mul (e, p.envOf (jj, clavichord)), velocity); });
            }
            hn::Store (state, d, L.clavS + i);
        }
    }

    /** Stage 4: the brass, the cello and the violin (cello, then violin, into
        the strings bus). BRASS and CELLO mix the same footages with the same
        weights: one mix serves both. */
    static HWY_INLINE void renderSustained (D d, VoiceLanes::Data& L, size_t i, PassSignals& p)
    {
        const int brass = (int) Section::brass, cello = (int) Section::cello, violin = (int) Section::violin;
        if (p.sounds[brass])
        {
            V state = hn::Load (d, L.brassS + i);
            const V gain = hn::Load (d, L.brassGain + i), coefficient = hn::Load (d, L.brassCoef + i);
            const V velocity = hn::Load (d, L.velocityGain + i);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V e = onePole (state, coefficient, hn::Mul (p.input[jj][brass], gain), p.onAt (jj, brass));
                p.addToBus (jj, 1, brass, [&] () HWY_ATTR { return hn::Mul (hn::Mul (e, p.envOf (jj, brass)), velocity); });
            }
            hn::Store (state, d, L.brassS + i);
        }
        if (p.sounds[cello])
        {
            const int mixOf = kCelloSharesBrassMix ? brass : cello;
            V state = hn::Load (d, L.celloS + i);
            const V gain = hn::Load (d, L.celloGain + i), coefficient = hn::Load (d, L.celloCoef + i);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V e = onePole (state, coefficient, hn::Mul (p.input[jj][mixOf], gain), p.onAt (jj, cello));
                p.addToBus (jj, 3, cello, [&] () HWY_ATTR { return hn::Mul (e, p.envOf (jj, cello)); });
            }
            hn::Store (state, d, L.celloS + i);
        }
        if (p.sounds[violin])
        {
            const V gain = hn::Load (d, L.violinGain + i);
            for (int jj = 0; jj < p.samples; ++jj)
            {
                const V e = hn::Mul (p.input[jj][violin], gain);
                p.addToBus (jj, 3, violin, [&] () HWY_ATTR { return hn::Mul (e, p.envOf (jj, violin)); });
            }
        }
    }

    /** One pass over the lanes [i, i + N): what is fixed for the pass, then
        the stages; the lanes' outputs go to L.out, their samples side by side. */
    static HWY_INLINE void renderPass (VoiceLanes::Data& L, size_t i, int samples, const std::uint64_t* phaseRows, const std::uint64_t* stepRows)
    {
        const D d;
        const V zero = hn::Zero (d), one = hn::Set (d, 1.0);
        VectorPass pass;
        for (int s = 0; s < kNumSections; ++s)
        {
            pass.switchOn[s] = hn::Ne (hn::Load (d, L.on[s] + i), zero);

            // Sustain without the pedal, or idle, in every lane: each step
            // would show the sustain level and move nothing else.
            const V state = hn::Load (d, L.envState[s] + i);
            const M isSustain = hn::Eq (state, hn::Set (d, 3.0));
            const M isIdle = hn::Eq (state, zero);
            const M sustainShows = L.hold ? hn::FirstN (d, 0) : isSustain;
            pass.frozen[s] = hn::AllTrue (d, hn::Or (sustainShows, isIdle));
            if (pass.frozen[s])
            {
                pass.frozenOutput[s] = hn::IfThenElse (isSustain, hn::Set (d, L.envelope[s].sustain), hn::Load (d, L.envOutput[s] + i));
                pass.frozenSounding[s] = hn::Not (isIdle);
                if (samples > 0)
                    hn::Store (pass.frozenOutput[s], d, L.envOutput[s] + i);
            }
            else
            {
                const bool anyAttack = ! hn::AllFalse (d, hn::Eq (state, hn::Set (d, 1.0)));
                pass.mayAttack[s] = anyAttack;
                pass.mayDecay[s] = anyAttack || ! hn::AllFalse (d, hn::Eq (state, hn::Set (d, 2.0)));
                pass.mayRelease[s] = ! hn::AllFalse (d, hn::Eq (state, hn::Set (d, 4.0)));
            }
        }

        PassSignals p;
        p.samples = samples;
        for (auto& sample : p.out)
            for (auto& bus : sample)
                bus = zero;
        renderEnvelopes (d, L, i, pass, p);
        findSounding (d, pass, p);
        renderFootages (d, L, i, phaseRows, stepRows, p);
        renderPercussive (d, L, i, p);
        renderSustained (d, L, i, p);

        hn::Store (hn::IfThenElse (p.running[samples - 1], one, zero), d, L.active + i);

        // Each lane's samples side by side, four at a time, so that the sums
        // below run across samples.
        for (int g = 0; g * 4 < samples; ++g)
            for (int b = 0; b < 4; ++b)
                hn::StoreInterleaved4 (p.out[4 * g][b], p.out[4 * g + 1][b], p.out[4 * g + 2][b], p.out[4 * g + 3][b], d,
                                       L.out[b] + VoiceLanes::outGroupAt (g) + i * 4);
    }
};

void RenderLanes (VoiceLanes::Data& L, const std::uint64_t* phases, const std::uint64_t* steps, int n, double* const* busSums)
{
    constexpr int kSub = VoiceLanes::kSubBlock;
    static_assert (kSub % 4 == 0, "the outputs are stored four samples at a time");
    using Full = Kernel<hn::ScalableTag<double>>;
    const size_t N = hn::Lanes (Full::D());

    for (int j0 = 0; j0 < n; j0 += kSub)
    {
        const int samples = std::min (kSub, n - j0);
        const std::uint64_t* const phaseRows = phases + j0 * 12;
        const std::uint64_t* const stepRows = steps + j0 * 12;

        if (L.shared)
            Full::renderSharedSquares (Full::D(), L, samples, phaseRows, stepRows);

        // Whole vectors, then the last keys at the narrowest width that holds
        // them: two keys left over need not cost a vector of eight.
        size_t i = 0;
        for (; i + N <= (size_t) L.count; i += N)
            Full::renderPass (L, i, samples, phaseRows, stepRows);
        if (const size_t rest = (size_t) L.count - i; rest > 0)
        {
            if (rest <= 2 && N > 2)
                Kernel<hn::CappedTag<double, 2>>::renderPass (L, i, samples, phaseRows, stepRows);
            else if (rest <= 4 && N > 4)
                Kernel<hn::CappedTag<double, 4>>::renderPass (L, i, samples, phaseRows, stepRows);
            else
                Full::renderPass (L, i, samples, phaseRows, stepRows);
        }

        // Into the section sums one key after another, in key order, as the
        // scalar voice loop adds them (a silent key adds an exact zero); the
        // samples of the sub-block are independent sums, added side by side.
        const hn::CappedTag<double, 4> d4;
        const size_t N4 = hn::Lanes (d4);
        for (int g = 0; g * 4 < samples; ++g)
            for (size_t k = 0; k < 4; k += N4)
            {
                // The four buses are four independent chains of additions, interleaved.
                const size_t j = (size_t) (j0 + 4 * g) + k;
                const double* const group[4] = { L.out[0] + VoiceLanes::outGroupAt (g), L.out[1] + VoiceLanes::outGroupAt (g),
                                                 L.out[2] + VoiceLanes::outGroupAt (g), L.out[3] + VoiceLanes::outGroupAt (g) };
                auto bass = hn::LoadU (d4, busSums[0] + j), brass = hn::LoadU (d4, busSums[1] + j);
                auto pianos = hn::LoadU (d4, busSums[2] + j), strings = hn::LoadU (d4, busSums[3] + j);
                for (int lane = 0; lane < L.count; ++lane)
                {
                    const size_t at = (size_t) lane * 4 + k;
                    bass = hn::Add (bass, hn::Load (d4, group[0] + at));
                    brass = hn::Add (brass, hn::Load (d4, group[1] + at));
                    pianos = hn::Add (pianos, hn::Load (d4, group[2] + at));
                    strings = hn::Add (strings, hn::Load (d4, group[3] + at));
                }
                hn::StoreU (bass, d4, busSums[0] + j);
                hn::StoreU (brass, d4, busSums[1] + j);
                hn::StoreU (pianos, d4, busSums[2] + j);
                hn::StoreU (strings, d4, busSums[3] + j);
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
#include <cmath>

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

    bool& sharedSquaresEnabled() noexcept
    {
        static bool enabled = true;
        return enabled;
    }

    const char* activeTargetName() noexcept
    {
        return HWY_DYNAMIC_DISPATCH (TargetNameOfThisBuild)();
    }
} // namespace simd

void VoiceLanes::render (const std::uint64_t* phases, const std::uint64_t* steps, int n, double* const* busSums) noexcept
{
    if (soundingKeys == 0)
        return;

    // A pending note-on enters the attack on the first step, as AdsrEnvelope::step() does.
    for (std::uint64_t keys = pendingTriggers; keys != 0; keys &= keys - 1)
    {
        const int lane = laneOfKey[(size_t) __builtin_ctzll (keys)];
        for (auto& state : data.envState)
            state[lane] = (double) AdsrEnvelope::Stage::attack;
    }
    pendingTriggers = 0;
    if (! inOrder)
        putInOrder();

    HWY_DYNAMIC_DISPATCH (RenderLanes) (data, phases, steps, n, busSums);

    // A key whose six envelopes have all come to rest falls silent.
    for (int lane = 0; lane < data.count; ++lane)
        if (data.active[lane] == 0.0)
        {
            const int k = keyOfLane[(size_t) lane];
            soundingKeys &= ~(std::uint64_t (1) << k);
            note[(size_t) k] = -1;
            velocity[(size_t) k] = 0;
            inOrder = false;
        }
}

namespace
{
    double flag (bool b) noexcept { return b ? 1.0 : 0.0; }

    /** Whether a section is switched on for a hand in the current snapshot. */
    bool sectionOn (const ParameterBlock& p, bool leftHand, Section section) noexcept
    {
        switch (section)
        {
            case Section::bass:       return leftHand && p.isOn (Slot::swBassOn);
            case Section::piano:      return p.isOn (leftHand ? Slot::lhswPiano : Slot::rhswPiano);
            case Section::clavichord: return p.isOn (leftHand ? Slot::lhswClavichord : Slot::rhswClavichord);
            case Section::brass:      return p.isOn (leftHand ? Slot::lhswBrass : Slot::rhswBrass);
            case Section::cello:      return p.isOn (leftHand ? Slot::lhswCello : Slot::rhswCello);
            case Section::violin:     return p.isOn (leftHand ? Slot::lhswViolin : Slot::rhswViolin);
        }
        return false;
    }

    // The pedal lets the clavichord ring this much longer.
    constexpr double kClavichordPedalDecay = 2.0;
    // The piano's phase filter: an all-pass at a fixed frequency.
    constexpr double kPianoPhaseHz = 380.0;
    // The key-tracked cutoffs before any note-on tracked them, and the
    // clavichord high-pass's before any note-on set it.
    constexpr double kInitialPianoCutoff = 600.0;
    constexpr double kInitialBassCutoff = 100.0;
    constexpr double kInitialClavichordCutoff = 1000.0;

    // The twelve levels of the hands, in the order handGains keeps them.
    constexpr Slot kHandLevels[] = { Slot::bassVolume, Slot::lhBrass, Slot::rhBrass, Slot::lhPiano, Slot::rhPiano, Slot::pianoVolume,
                                     Slot::lhClavichord, Slot::rhClavichord, Slot::lhCello, Slot::rhCello, Slot::lhViolin, Slot::rhViolin };
    enum HandLevel { bassLevel, brassLeft, brassRight, pianoLeft, pianoRight, pianosLevel,
                     clavichordLeft, clavichordRight, celloLeft, celloRight, violinLeft, violinRight };

    double keyTrackedG (double cutoff, double sampleRate) noexcept
    {
        return TptOnePole::gFor (juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, cutoff), sampleRate);
    }
} // namespace

VoiceLanes::VoiceLanes (const ParameterBlock* params) noexcept : parameters (params)
{
    handLevelsDb.fill (std::numeric_limits<double>::quiet_NaN());
    for (int lane = 0; lane < kMaxLanes; ++lane)
    {
        laneOfKey[(size_t) lane] = lane;
        keyOfLane[(size_t) lane] = lane;
    }
    note.fill (-1);
    pianoCutoff.fill (kInitialPianoCutoff);
    bassCutoff.fill (kInitialBassCutoff);
    clavichordCutoff.fill (kInitialClavichordCutoff);

    auto& L = data;
    for (int lane = 0; lane < kMaxLanes; ++lane)
    {
        if (lane < kNumKeys)
        {
            const auto layout = FootageLayout::ofKey (kLowestKey + lane);
            L.master[lane] = layout.master;
            for (int r = 0; r < 5; ++r)
            {
                L.shift[r][lane] = (std::uint64_t) layout.shift[(size_t) r];
                L.scale[r][lane] = layout.scale[(size_t) r];
            }
        }
        else
        {
            // No key: a plain square an octave above the master, never a lane
            // that forces the exact edge computation on its neighbours.
            for (int r = 0; r < 5; ++r)
            {
                L.shift[r][lane] = 1;
                L.scale[r][lane] = 2.0;
            }
        }
    }
}

void VoiceLanes::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    auto& L = data;

    for (auto& e : envelopeTimes)
        e.prepare (spec);
    for (int s = 0; s < kNumSections; ++s)
    {
        const auto& e = envelopeTimes[(size_t) s];
        L.envelope[s] = { e.getAttackCoefficient(), e.getDecayCoefficient(), e.getReleaseCoefficient(), e.getSustainLevel(),
                          e.getDecayTime() == 0.0 };
    }
    L.footCoef = OnePoleFilter::coefficientFor (FootageLayout::kSmoothingHz, sampleRate);
    L.phaseG = TptOnePole::gFor (kPianoPhaseHz, sampleRate);

    for (int lane = 0; lane < kMaxLanes; ++lane)
    {
        // Every envelope, smoother and section filter starts from rest; the
        // brass and cello tone filters keep their memories across rates.
        for (int s = 0; s < kNumSections; ++s)
            L.envState[s][lane] = L.envLevel[s][lane] = L.envOutput[s][lane] = 0.0;
        for (auto& row : L.footState)
            row[lane] = 0.0;
        L.bassS[lane] = L.pianoS[lane] = L.phaseS[lane] = L.clavS[lane] = 0.0;

        const int k = keyOfLane[(size_t) lane];
        if (k >= kNumKeys)
            continue;
        L.bassG[lane] = keyTrackedG (bassCutoff[(size_t) k], sampleRate);
        L.pianoG[lane] = keyTrackedG (pianoCutoff[(size_t) k], sampleRate);
        L.clavG[lane] = TptOnePole::gFor (clavichordCutoff[(size_t) k], sampleRate);

        // The brass and cello tone filters depend on the key alone: f = A440 * 2^((key-69)/12),
        // brass at 3f (20 Hz floor, below Nyquist), cello at 3.5f.
        const double f = 440.0 * math::exp2 ((kLowestKey + k - 69) / 12.0);
        double brassCutoff = 3.0 * f;
        brassCutoff = brassCutoff < kLowestCutoffHz ? kLowestCutoffHz : belowNyquist (brassCutoff, sampleRate);
        L.brassCoef[lane] = OnePoleFilter::coefficientFor (brassCutoff, sampleRate);
        L.celloCoef[lane] = OnePoleFilter::coefficientFor (3.5 * f, sampleRate);
    }
}

double VoiceLanes::velocityGainOf (int v) const noexcept
{
    // Square law from g0 at velocity 0 to 1 at 127; VELOCITY DEPTH sets g0.
    const double g0 = 1.0 - 0.8 * parameters->cur (Slot::velocityDepth);
    const double vel = v / 127.0;
    return g0 + (1.0 - g0) * vel * vel;
}

void VoiceLanes::setEnvelopeTimes (Section section, double attack, double decay, double sustainDb, double release) noexcept
{
    auto& e = envelopeTimes[(size_t) section];
    const double sustainBefore = e.getSustainLevel();
    if (! e.setTimes (attack, decay, sustainDb, release))
        return;

    const int s = (int) section;
    auto& times = data.envelope[s];
    times = { e.getAttackCoefficient(), e.getDecayCoefficient(), e.getReleaseCoefficient(), e.getSustainLevel(), e.getDecayTime() == 0.0 };

    // A new sustain level is reached by gliding at the decay rate, not by a jump.
    if (times.sustain != sustainBefore)
        for (std::uint64_t keys = soundingKeys; keys != 0; keys &= keys - 1)
        {
            const int lane = laneOfKey[(size_t) __builtin_ctzll (keys)];
            if (data.envState[s][lane] == (double) AdsrEnvelope::Stage::sustain
                && std::abs (data.envOutput[s][lane] - times.sustain) > AdsrEnvelope::kArrivalTolerance)
                data.envState[s][lane] = (double) AdsrEnvelope::Stage::decay;
        }
}

void VoiceLanes::updateControls() noexcept
{
    const auto& p = *parameters;
    auto& L = data;

    // The levels of the hands, converted only when they moved.
    bool handsChanged = ! handRowsWritten;
    for (size_t g = 0; g < handGains.size(); ++g)
    {
        const double db = p.cur (kHandLevels[g]);
        // A NaN level never matches, so it is converted every time.
        if (! (db == handLevelsDb[g]))
        {
            handLevelsDb[g] = db;
            const double gain = dbToGain (db);
            handsChanged = handsChanged || ! (gain == handGains[g]);
            handGains[g] = gain;
        }
    }
    for (int hand = 0; hand < 2; ++hand)
        for (int s = 0; s < kNumSections; ++s)
        {
            const bool on = sectionOn (p, hand == 0, static_cast<Section> (s));
            auto& written = handSwitches[(size_t) (hand * kNumSections + s)];
            handsChanged = handsChanged || on != written;
            written = on;
        }
    if (handsChanged)
        writeHandRows();
    L.bassGain = handGains[bassLevel];
    L.pianosGain = handGains[pianosLevel];

    if (const double depth = p.cur (Slot::velocityDepth); ! (depth == velocityDepth))
    {
        velocityDepth = depth;
        for (std::uint64_t keys = soundingKeys; keys != 0; keys &= keys - 1)
        {
            const int k = __builtin_ctzll (keys);
            L.velocityGain[laneOfKey[(size_t) k]] = velocityGainOf (velocity[(size_t) k]);
        }
    }

    // A higher clavichord high-pass removes level; H^2 gives it back (H runs 1..2 over 820..5000 Hz).
    L.clavComp = (p.cur (Slot::clavichTimbre) - 820.0) / 4180.0 + 1.0;

    L.pianoTimbre = p.cur (Slot::pianoTimbre);
    L.pianoTimbreDivisor = L.pianoTimbre + 1.0;
    int exponent = 0;
    if (L.pianoTimbre == 0.0)
        L.timbreMode = Data::Timbre::none;
    else if (std::frexp (L.pianoTimbreDivisor, &exponent) == 0.5) // a power of two: its reciprocal is exact
        L.timbreMode = Data::Timbre::product, L.pianoTimbreReciprocal = 1.0 / L.pianoTimbreDivisor;
    else
        L.timbreMode = Data::Timbre::quotient;

    const double brassAttack = p.cur (Slot::brassAttack);
    const double stringsAttack = p.cur (Slot::stringsAttack);
    const double length = p.cur (Slot::Sustain);
    const auto setFrom = [&] (Section s, double extraAttack, double extraDecay, double extraRelease)
    {
        const auto& v = p.voicing (s);
        setEnvelopeTimes (s, v.attack.cur + extraAttack, v.decay.cur + extraDecay, v.sustain.cur, v.release.cur + extraRelease);
    };
    setFrom (Section::bass, 0.0, 0.0, 0.0);
    setFrom (Section::piano, 0.0, 0.0, 0.0);
    setFrom (Section::clavichord, 0.0, pedalDown ? kClavichordPedalDecay : 0.0, 0.0);
    setFrom (Section::brass, brassAttack, 0.0, length);
    setFrom (Section::cello, stringsAttack, 0.0, length);
    setFrom (Section::violin, stringsAttack, 0.0, length);
}

void VoiceLanes::writeHandRows() noexcept
{
    auto& L = data;
    handRowsWritten = true;
    for (int lane = 0; lane < kMaxLanes; ++lane)
    {
        const int k = keyOfLane[(size_t) lane];
        const bool key = k < kNumKeys;
        const bool left = key && isLeftHand (kLowestKey + k);
        for (int s = 0; s < kNumSections; ++s)
            L.on[s][lane] = flag (key && handSwitches[(size_t) ((left ? 0 : 1) * kNumSections + s)]);
        const auto& g = handGains;
        L.pianoGain[lane] = left ? g[pianoLeft] : g[pianoRight];
        L.clavGain[lane] = left ? g[clavichordLeft] : g[clavichordRight];
        L.brassGain[lane] = left ? g[brassLeft] : g[brassRight];
        L.celloGain[lane] = left ? g[celloLeft] : g[celloRight];
        L.violinGain[lane] = left ? g[violinLeft] : g[violinRight];
    }
}

void VoiceLanes::noteOn (int key, int v) noexcept
{
    const auto& p = *parameters;
    const int k = key - kLowestKey;
    const int lane = laneOf (key);
    note[(size_t) k] = key;
    velocity[(size_t) k] = v;
    data.velocityGain[lane] = velocityGainOf (v);
    pendingTriggers |= bitOf (key);
    if ((soundingKeys & bitOf (key)) == 0)
    {
        soundingKeys |= bitOf (key);
        inOrder = false;
    }

    // Key tracking, only for the sections that are on now; the others keep their last values.
    const bool left = isLeftHand (key);
    const double e = (key - 60) / 12.0;
    const double rate = sampleRate;
    const auto tracked = [&p, e, rate] (Section s)
    {
        const auto& vo = p.voicing (s);
        return belowNyquist (vo.cutoffBase.cur * math::exp2 (e * vo.keyTrack.cur), rate);
    };
    if (sectionOn (p, left, Section::bass))
    {
        bassCutoff[(size_t) k] = tracked (Section::bass);
        data.bassG[lane] = keyTrackedG (bassCutoff[(size_t) k], sampleRate);
    }
    if (sectionOn (p, left, Section::piano))
    {
        pianoCutoff[(size_t) k] = tracked (Section::piano);
        data.pianoG[lane] = keyTrackedG (pianoCutoff[(size_t) k], sampleRate);
    }
    if (sectionOn (p, left, Section::clavichord))
    {
        const double c = belowNyquist (p.cur (Slot::clavichTimbre) * math::exp2 (e * 0.0), rate);
        if (c != clavichordCutoff[(size_t) k])
        {
            clavichordCutoff[(size_t) k] = c;
            data.clavG[lane] = TptOnePole::gFor (c, sampleRate);
        }
    }
}

void VoiceLanes::noteOff (int key) noexcept
{
    if (pedalDown)
        return;
    const int lane = laneOf (key);
    for (auto& state : data.envState)
        if (state[lane] != (double) AdsrEnvelope::Stage::idle)
            state[lane] = (double) AdsrEnvelope::Stage::release;
}

void VoiceLanes::setSustainPedal (bool down) noexcept
{
    pedalDown = down;
    data.hold = down;
    if (down)
        return;
    // Only a key that sounds has an envelope that is not idle.
    for (std::uint64_t keys = soundingKeys; keys != 0; keys &= keys - 1)
    {
        const int lane = laneOfKey[(size_t) __builtin_ctzll (keys)];
        for (auto& state : data.envState)
            if (state[lane] != (double) AdsrEnvelope::Stage::idle)
                state[lane] = (double) AdsrEnvelope::Stage::release;
    }
}

void VoiceLanes::stopNow() noexcept
{
    pendingTriggers = 0;
    for (int s = 0; s < kNumSections; ++s)
        for (int lane = 0; lane < kMaxLanes; ++lane)
            data.envState[s][lane] = data.envLevel[s][lane] = data.envOutput[s][lane] = 0.0;
}

void VoiceLanes::putInOrder() noexcept
{
    // The keys that sound first, in key order; then the others as they were.
    std::array<int, kMaxLanes> order {};
    int n = 0;
    for (std::uint64_t keys = soundingKeys; keys != 0; keys &= keys - 1)
        order[(size_t) n++] = __builtin_ctzll (keys);
    data.count = n;
    for (int lane = 0; lane < kMaxLanes; ++lane)
        if (const int k = keyOfLane[(size_t) lane]; k >= kNumKeys || (soundingKeys & (std::uint64_t (1) << k)) == 0)
            order[(size_t) n++] = k;

    std::array<int, kMaxLanes> from {};
    bool moves = false;
    for (int lane = 0; lane < kMaxLanes; ++lane)
    {
        from[(size_t) lane] = laneOfKey[(size_t) order[(size_t) lane]];
        moves = moves || from[(size_t) lane] != lane;
    }
    if (moves)
    {
        data.forEachLaneRow ([&from] (auto& row) noexcept
        {
            using T = std::remove_reference_t<decltype (row[0])>;
            T before[kMaxLanes];
            std::copy (row, row + kMaxLanes, before);
            for (int lane = 0; lane < kMaxLanes; ++lane)
                row[lane] = before[from[(size_t) lane]];
        });
        keyOfLane = order;
        for (int lane = 0; lane < kMaxLanes; ++lane)
            laneOfKey[(size_t) keyOfLane[(size_t) lane]] = lane;
    }
    loadSharedSquares();
    inOrder = true;
}

void VoiceLanes::loadSharedSquares() noexcept
{
    // A run of adjacent keys shares its squares: key n's square i is key
    // n - 12's square i + 1, the same master shifted by the same octave. Worth
    // it once the run is long enough that its four extra octaves of entries
    // cost less than five squares per key.
    auto& L = data;
    constexpr int kMinRun = 16;
    L.shared = false;
    if (! simd::sharedSquaresEnabled() || L.count < kMinRun || keyOfLane[(size_t) (L.count - 1)] - keyOfLane[0] != L.count - 1)
        return;

    L.entryCount = L.count + 48;
    // Entries no key reads: a plain square, so that they never force the exact edge computation.
    for (int x = 0; x < Data::kMaxEntries; ++x)
    {
        L.entryMaster[x] = 0;
        L.entryShift[x] = 1;
        L.entryScale[x] = 2.0;
    }
    bool written[Data::kMaxEntries] {};
    for (int l = 0; l < L.count; ++l)
        for (int r = 0; r < 5; ++r)
        {
            const int x = l + 12 * r;
            if (written[x] && (L.entryMaster[x] != L.master[l] || L.entryShift[x] != L.shift[r][l] || L.entryScale[x] != L.scale[r][l]))
                return; // not one square after all: every key forms its own
            written[x] = true;
            L.entryMaster[x] = L.master[l];
            L.entryShift[x] = L.shift[r][l];
            L.entryScale[x] = L.scale[r][l];
        }
    L.shared = true;
}

// ---------------------------------------------------------------------------

bool VoiceLanes::KeyView::isActive() const noexcept
{
    return (lanes.soundingKeys & lanes.bitOf (key)) != 0;
}

int VoiceLanes::KeyView::getNote() const noexcept { return lanes.note[(size_t) (key - kLowestKey)]; }
int VoiceLanes::KeyView::getVelocity() const noexcept { return lanes.velocity[(size_t) (key - kLowestKey)]; }

VoiceLanes::KeyView::Envelope VoiceLanes::KeyView::envelope (Section s) const noexcept
{
    return { static_cast<AdsrEnvelope::Stage> ((int) lanes.data.envState[(int) s][lane()]), lanes.data.envOutput[(int) s][lane()] };
}

bool VoiceLanes::KeyView::isSectionOn (Section s) const noexcept { return sectionOn (*lanes.parameters, isLeftHand (key), s); }
double VoiceLanes::KeyView::getPianoCutoff() const noexcept { return lanes.pianoCutoff[(size_t) (key - kLowestKey)]; }
double VoiceLanes::KeyView::getBassCutoff() const noexcept { return lanes.bassCutoff[(size_t) (key - kLowestKey)]; }
double VoiceLanes::KeyView::getClavichordCutoff() const noexcept { return lanes.clavichordCutoff[(size_t) (key - kLowestKey)]; }
double VoiceLanes::KeyView::getBrassToneCoefficient() const noexcept { return lanes.data.brassCoef[lane()]; }
double VoiceLanes::KeyView::getCelloToneCoefficient() const noexcept { return lanes.data.celloCoef[lane()]; }

std::array<double, kNumFootages> VoiceLanes::KeyView::getFootages() const noexcept
{
    std::array<double, kNumFootages> q {};
    for (int f = 0; f < kNumFootages; ++f)
        q[(size_t) f] = lanes.data.footState[f][lane()];
    return q;
}
} // namespace veltrane
#endif // HWY_ONCE
