#include "engine/StringsCrossover.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;

/** Steady-state gain of the crossover for a sine at hz. */
double gainAt (StringsCrossover& xo, double hz)
{
    std::vector<double> in, out;
    for (int i = 0; i < 24000; ++i)
    {
        const double x = std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate);
        in.push_back (x);
        out.push_back (xo.process (x));
    }
    return rms (out, 4800) / rms (in, 4800);
}
} // namespace

// Centred, the two halves add back to the input: the strings pass unchanged.
TEST (StringsCrossover, CentredTimbreIsTheIdentity)
{
    StringsCrossover xo;
    xo.prepare ({ kRate, 512, 2 });
    xo.update (0.5, true);

    juce::Random random (7);
    for (int i = 0; i < 48000; ++i)
    {
        const double x = random.nextDouble() * 2.0 - 1.0;
        ASSERT_NEAR (xo.process (x), x, 1.0e-12) << i;
    }
}

// Towards 0 the part below 2.5 kHz gains 0.4 and the part above loses 0.4;
// towards 1 the other way round. The very first update sets the tilt even
// when the timbre does not count as changed (a patch stored at 0).
TEST (StringsCrossover, TimbreTiltsAroundTwoAndAHalfKilohertz)
{
    struct Case
    {
        double timbre;
        bool changed;
        double lowGain, highGain;
    };
    const Case cases[] = {
        { 0.0, true, 1.4, 0.6 },
        { 1.0, true, 0.6, 1.4 },
        { 0.0, false, 1.4, 0.6 },
        { -3.0, true, 1.4, 0.6 }, // out of range: limited to 0
    };
    for (const auto& c : cases)
    {
        StringsCrossover xo;
        xo.prepare ({ kRate, 512, 2 });
        xo.update (c.timbre, c.changed);
        EXPECT_NEAR (gainAt (xo, 40.0), c.lowGain, 0.01) << c.timbre;
        EXPECT_NEAR (gainAt (xo, 16000.0), c.highGain, 0.01) << c.timbre;
    }
}

// After the first update the gains move only when the timbre changed.
TEST (StringsCrossover, GainsFollowOnlyAChangedTimbre)
{
    StringsCrossover xo;
    xo.prepare ({ kRate, 512, 2 });
    xo.update (0.0, false);
    xo.update (1.0, false);
    EXPECT_NEAR (gainAt (xo, 40.0), 1.4, 0.01);
    xo.update (1.0, true);
    EXPECT_NEAR (gainAt (xo, 40.0), 0.6, 0.01);
}

// With denormals flushed (as the processor runs), the crossover's tail stops
// a little above the smallest normal number and goes round two samples for
// ever: skipping n samples of silence must leave it where n samples would.
TEST (StringsCrossover, SilenceSkipsRoundTheTailThatFlushedProductsKeep)
{
    const juce::ScopedNoDenormals flushed;
    StringsCrossover xo;
    xo.prepare ({ kRate, 512, 1 });
    xo.update (0.8, true);
    xo.process (1.0);
    double first = 0.0, second = 0.0;
    for (int i = 0; i < (int) kRate * 60 && ! xo.silenceCycles (first, second); ++i)
        xo.process (0.0);
    ASSERT_TRUE (xo.silenceCycles (first, second)) << "the tail should end going round";
    ASSERT_FALSE (xo.isAtRest()) << "a flushed tail keeps its last values";

    for (const int n : { 1, 2, 7, 512, 513 })
    {
        auto skipped = xo, run = xo;
        skipped.skipCycles (n);
        for (int i = 0; i < n; ++i)
            run.process (0.0);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (skipped.process (1.0e-300), run.process (1.0e-300)) << n << " samples skipped, probe sample " << i;
    }
}
