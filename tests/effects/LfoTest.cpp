#include "dsp/MathArrays.h"
#include "effects/Lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace veltrane;

namespace
{
constexpr double kPi = 3.141592653589793;

/** An LFO one step of exactly `phase` from its start (any phase below a whole cycle). */
Lfo lfoAt (double phase, double asymmetry)
{
    Lfo lfo;
    lfo.setAsymmetry (asymmetry);
    lfo.setIncrement (phase);
    lfo.advanceLfo();
    return lfo;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}
} // namespace

// Read-outs of both shapes: the neutral shapes, the bent sine whose peaks
// stay put while its zero crossings move, the triangle's peak position and
// its limits, and offsets that wrap a whole cycle either way.
TEST (Lfo, ReadOuts)
{
    struct Case
    {
        const char* what;
        bool sine;
        double asymmetry, phase, offset, expected;
    };
    const Case cases[] = {
        { "plain sine", true, 0.5, 1.0, 0.0, std::sin (1.0) },
        { "bent sine at 0", true, 0.8, 0.0, 0.0, std::sin (0.3) },
        { "bent sine at pi", true, 0.8, kPi, 0.0, std::sin (kPi - 0.3) },
        { "bent sine keeps its peak", true, 0.8, kPi / 2.0, 0.0, 1.0 },
        { "bent sine keeps its trough", true, 0.2, 3.0 * kPi / 2.0, 0.0, -1.0 },
        { "offset of a whole cycle", true, 0.5, 1.0, kTwoPi, std::sin (1.0) },
        { "negative offset wraps upward", true, 0.5, 0.5, -1.0, std::sin (kTwoPi - 0.5) },
        { "triangle starts at -1", false, 0.5, 0.0, 0.0, -1.0 },
        { "triangle peaks at pi", false, 0.5, kPi, 0.0, 1.0 },
        { "triangle rising", false, 0.5, kPi / 2.0, 0.0, 0.0 },
        { "skewed triangle peaks at 0.8", false, 0.8, 0.8 * kTwoPi, 0.0, 1.0 },
        { "skewed triangle falls after its peak", false, 0.8, 0.9 * kTwoPi, 0.0, 0.0 },
        { "peak no earlier than 0.01", false, 0.0, 0.005 * kTwoPi, 0.0, 2.0 * 0.005 / 0.01 - 1.0 },
        { "peak no later than 0.99", false, 1.0, 0.995 * kTwoPi, 0.0, 1.0 - 2.0 * (0.995 - 0.99) / 0.01 },
        { "triangle offset wraps", false, 0.5, kPi, -kTwoPi, 1.0 },
    };
    for (const auto& c : cases)
    {
        const auto lfo = lfoAt (c.phase, c.asymmetry);
        const double value = c.sine ? lfo.sine (c.offset) : lfo.triangle (c.offset);
        EXPECT_NEAR (value, c.expected, 1.0e-9) << c.what;
    }
}

// For any asymmetry the bent sine still spans the whole range -1 to +1, and
// above 0.5 its positive half-cycle is the longer one.
TEST (Lfo, BentSineSpansTheFullRangeAndSkewsItsHalves)
{
    for (const double asymmetry : { 0.1, 0.45, 0.8 })
    {
        auto lfo = lfoAt (0.0, asymmetry);
        lfo.setIncrement (kTwoPi / 10000.0);
        double lo = 1.0, hi = -1.0;
        int positive = 0;
        for (int i = 0; i < 10000; ++i)
        {
            lfo.advanceLfo();
            const double v = lfo.sine (0.0);
            lo = std::min (lo, v);
            hi = std::max (hi, v);
            positive += v > 0.0 ? 1 : 0;
        }
        EXPECT_NEAR (lo, -1.0, 1.0e-6) << asymmetry;
        EXPECT_NEAR (hi, 1.0, 1.0e-6) << asymmetry;
        // The positive half lasts about pi + 2 (asymmetry - 0.5) radians.
        EXPECT_NEAR (positive / 10000.0, (kPi + 2.0 * (asymmetry - 0.5)) / kTwoPi, 0.01) << asymmetry;
        EXPECT_EQ (positive > 5000, asymmetry > 0.5) << asymmetry;
    }
}

// The frequency setter and the step: one cycle per 1/f seconds, the phase
// kept inside one cycle, even for a step longer than a whole cycle.
TEST (Lfo, AdvanceRunsAtItsFrequencyAndStaysInOneCycle)
{
    Lfo lfo;
    lfo.prepare ({ 1000.0, 64, 1 });
    lfo.setFrequency (4.0);
    int cycles = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const double before = lfo.getPhase();
        lfo.advanceLfo();
        cycles += lfo.getPhase() < before ? 1 : 0;
    }
    EXPECT_EQ (cycles, 4);

    const double start = lfo.getPhase();
    lfo.setIncrement (3.5 * kTwoPi);
    for (int i = 0; i < 100000; ++i)
    {
        lfo.advanceLfo();
        ASSERT_GE (lfo.getPhase(), 0.0);
        ASSERT_LT (lfo.getPhase(), kTwoPi);
    }
    // 3.5 cycles per step: after an even number of steps the phase is back at the start.
    EXPECT_NEAR (std::sin (lfo.getPhase()), std::sin (start), 1.0e-6);
}

// A block's sines and triangles, read all at once, are the per-sample
// read-outs to the last bit: plain and bent, at offsets that wrap either way
// (by more than a cycle too), for block lengths that fill no whole vector, and
// through the rare step of more than a cycle; on every SIMD target this
// processor runs.
TEST (Lfo, BlockOfSinesIsTheSampleBySampleReadOut)
{
    for (const auto target : math::targets::runnable())
    {
        const math::targets::Scoped pinned (target);
        SCOPED_TRACE (math::targets::name (target));
        for (const double asymmetry : { 0.5, 0.3, 0.8 })
            for (const double offset : { 0.0, 1.5707963267948966, -1.0, 4.50294947014537, -9.0, 14.0 })
                for (const int n : { 1, 3, 7, 64, 65, 200 })
                {
                    Lfo perSample, block;
                    for (auto* lfo : { &perSample, &block })
                    {
                        lfo->prepare ({ 48000.0, 256, 1 });
                        lfo->setFrequency (n == 200 ? 70000.0 : 5.83);
                        lfo->setAsymmetry (asymmetry);
                    }
                    std::vector<double> expected ((size_t) n), phases ((size_t) n), got ((size_t) n);
                    std::vector<double> expectedTriangles ((size_t) n), triangles ((size_t) n);
                    for (int i = 0; i < n; ++i)
                    {
                        perSample.advanceLfo();
                        expected[(size_t) i] = perSample.sine (offset);
                        expectedTriangles[(size_t) i] = perSample.triangle (offset);
                    }
                    block.advancePhases (phases.data(), n);
                    block.triangles (phases.data(), offset, triangles.data(), n);
                    ASSERT_EQ (triangles, expectedTriangles) << "asymmetry " << asymmetry << ", offset " << offset;
                    // Into another array, and in place as the vibrato reads it.
                    block.sines (phases.data(), offset, got.data(), n);
                    block.sines (phases.data(), offset, phases.data(), n);
                    ASSERT_EQ (phases, got);
                    ASSERT_EQ (block.getPhase(), perSample.getPhase());
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (got[(size_t) i], expected[(size_t) i]) << "asymmetry " << asymmetry << ", offset " << offset << ", sample " << i;
                }
    }
}

// A stretch of silence moves many LFOs at once, their steps side by side:
// each must land on the phase its own steps one by one reach, to the bit,
// whatever the rate (still, slow, audio-fast, more than a cycle per sample),
// however many share the group and for any length, short or past many wraps.
TEST (Lfo, AGroupStepsEachMemberAsItsOwnStepsWould)
{
    const double rates[] = { 0.0, 0.05, 0.37, 5.5, 11025.0, 60000.0, 3.3, 0.9, 7.1 };
    for (const int members : { 1, 3, 4, 5, 9 })
        for (const int n : { 0, 1, 255, 512, 48001 })
        {
            std::vector<Lfo> grouped ((size_t) members), alone ((size_t) members);
            Lfo::Group group;
            for (int k = 0; k < members; ++k)
                for (auto* lfo : { &grouped[(size_t) k], &alone[(size_t) k] })
                {
                    lfo->prepare ({ 44100.0, 512, 2 });
                    lfo->setFrequency (rates[k]);
                    for (int i = 0; i < 3 + k; ++i)
                        lfo->advanceLfo(); // each from a phase of its own
                }
            for (auto& lfo : grouped)
                group.add (lfo);
            group.advance (n);
            for (auto& lfo : alone)
                for (int i = 0; i < n; ++i)
                    lfo.advanceLfo();
            for (int k = 0; k < members; ++k)
                ASSERT_EQ (grouped[(size_t) k].getPhase(), alone[(size_t) k].getPhase())
                    << members << " members, " << n << " steps, rate " << rates[k];
        }
}

// A group jumps over whole runs of steps at once where the rounding of every
// step is known in advance. The places where that reasoning could slip: a
// phase just under a power of two or just under a whole cycle (the step that
// crosses must be taken one by one), a step exactly halfway between two
// multiples of the phase's last bit (the tie goes to the even neighbour, so it
// depends on the phase), steps too small to move the phase at all, and
// negative or huge steps. Each case lands on the bits its steps one by one
// reach, for short and long stretches.
TEST (Lfo, AGroupJumpLandsOnTheBitsOfEveryStep)
{
    std::vector<std::pair<double, double>> cases; // start phase, step (radians)
    for (const int e : { -40, -20, -8, -1, 0, 1, 2 })
    {
        const double top = std::ldexp (1.0, e);
        const double u = std::ldexp (1.0, e - 53); // the last bit just under top
        for (const double start : { top - u, top - 3.0 * u, top - 1.0e3 * u, 0.5 * top, 0.5 * top + u })
            for (const double step : { 0.5 * u, 1.5 * u, 2.5 * u, 0.25 * u, 0.75 * u, 1.0e6 * u + 0.5 * u, u, 0.0 })
                cases.push_back ({ start, step });
    }
    const double twoPi = 6.283185307179586;
    for (const double start : { std::nextafter (twoPi, 0.0), twoPi - 1.0e-9, 1.0e-300, 0.0, 3.0 })
        for (const double step : { 1.0e-5, 1.0e-12, 0.3, 6.28, 7.0, 30.0, -1.0e-4, 1.0e-310 })
            cases.push_back ({ start, step });
    std::mt19937_64 random (20261213);
    std::uniform_real_distribution<double> phases (0.0, twoPi), exponents (-30.0, 2.6);
    for (int i = 0; i < 400; ++i)
        cases.push_back ({ phases (random), std::exp2 (exponents (random)) });

    for (const auto& [start, step] : cases)
        for (const int n : { 1, 2, 37, 512, 20000 })
        {
            Lfo grouped = lfoAt (start, 0.5), alone = lfoAt (start, 0.5);
            grouped.setIncrement (step);
            alone.setIncrement (step);
            Lfo::Group group;
            group.add (grouped);
            group.advance (n);
            for (int i = 0; i < n; ++i)
                alone.advanceLfo();
            ASSERT_EQ (bitsOf (grouped.getPhase()), bitsOf (alone.getPhase()))
                << "start " << start << ", step " << step << ", " << n << " steps";
        }
}
