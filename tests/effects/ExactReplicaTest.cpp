// Our inline filters, lines and limiter stand in for JUCE's on the audio path
// because their state is visible (so silence can be skipped) and they inline
// (so they cost less). They must compute the very same values: each is run
// side by side with the JUCE class it replaces on random input, with runs of
// silence and moving settings, and every output bit is compared.
//
// One thing differs on purpose: our tangents, exponentials and powers come
// from dsp/Math.h, JUCE's from libm. Both are within an ulp of the exact
// value and nearly always the same double; the filters are compared at
// cutoffs where the two tangents agree, so that what is left to compare is
// every per-sample operation, and the limiter, whose gain is a power of each
// sample, within a few ulps.

#include "OutputLimiterReferenceModel.h"
#include "dsp/Math.h"
#include "effects/Biquad.h"
#include "effects/ModulatedLine.h"
#include "effects/OutputLimiter.h"
#include "effects/StateVariableBandPass.h"
#include "effects/TptOnePole.h"
#include "engine/StringsCrossover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace veltrane;

namespace
{
constexpr double kRate = 48000.0;

/** Noise with loud bursts and runs of exact silence, the input that tells filters apart. */
std::vector<double> testSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int phase = (i / 700) % 4;
        x[(size_t) i] = phase == 3 ? 0.0 : u (rng) * (phase == 2 ? 3.0 : 0.5);
    }
    return x;
}

bool sameTangent (double hz, double rate)
{
    const double x = juce::MathConstants<double>::pi * hz / rate;
    return std::tan (x) == math::tan (x);
}

/** hz, or the nearest cutoff above it where libm's tangent and ours agree. */
double cutoffWithSameTangent (double hz, double rate)
{
    while (! sameTangent (hz, rate))
        hz += 0.25;
    return hz;
}

TEST (ExactReplica, BiquadMatchesJuceIirFilter)
{
    using C = juce::dsp::IIR::Coefficients<double>;
    const juce::dsp::IIR::Coefficients<double>::Ptr designs[] = {
        C::makeLowPass (kRate, 3000.0, 0.5), C::makeHighPass (kRate, 150.0, 0.5), C::makeBandPass (kRate, 1500.0, 0.7),
        C::makeLowPass (44100.0, 4500.0, 0.7071),
    };
    const auto x = testSignal (6000, 1);
    for (const auto& design : designs)
    {
        juce::dsp::IIR::Filter<double> theirs (design);
        Biquad ours;
        ours.setCoefficients (*design);
        for (double v : x)
            ASSERT_EQ (theirs.processSample (v), ours.processSample (v));
    }
}

// Our designs are JUCE's formulas with our tangent: the same coefficients
// wherever the tangents agree, and within a few ulps where they do not.
TEST (ExactReplica, BiquadDesignsMatchJuceDesigns)
{
    using C = juce::dsp::IIR::Coefficients<double>;
    struct Case
    {
        const char* kind;
        C::Ptr (*theirs) (double, double, double);
        Biquad::Coefficients (*ours) (double, double, double);
    };
    const Case kinds[] = {
        { "low-pass", &C::makeLowPass, &Biquad::lowPass },
        { "high-pass", &C::makeHighPass, &Biquad::highPass },
        { "band-pass", &C::makeBandPass, &Biquad::bandPass },
    };
    int agreeing = 0;
    for (const auto& kind : kinds)
        for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            for (const double hz : { 20.0, 150.0, 1500.0, 3000.0, 3200.0, 4500.0, 9000.0 })
                for (const double q : { 0.5, 0.7, 0.7071, 4.0 })
                {
                    const auto design = kind.theirs (rate, hz, q);
                    const double* t = design->getRawCoefficients();
                    const auto o = kind.ours (rate, hz, q);
                    const double ours[] = { o.b0, o.b1, o.b2, o.a1, o.a2 };
                    const bool exact = sameTangent (hz, rate);
                    agreeing += exact ? 1 : 0;
                    for (int i = 0; i < 5; ++i)
                    {
                        if (exact)
                            ASSERT_EQ (t[i], ours[i]) << kind.kind << " " << hz << " Hz at " << rate << ", Q " << q << ", coefficient " << i;
                        else
                            ASSERT_NEAR (t[i], ours[i], 1.0e-14 * std::abs (t[i])) << kind.kind << " " << hz << " Hz at " << rate;
                    }
                }
    EXPECT_GT (agreeing, 0);
}

TEST (ExactReplica, TptOnePoleMatchesJuceFirstOrderTptFilter)
{
    using JT = juce::dsp::FirstOrderTPTFilterType;
    const std::pair<JT, TptOnePole::Type> types[] = { { JT::lowpass, TptOnePole::Type::lowpass },
                                                      { JT::highpass, TptOnePole::Type::highpass },
                                                      { JT::allpass, TptOnePole::Type::allpass } };
    const auto x = testSignal (6000, 2);
    for (const auto& [theirType, ourType] : types)
    {
        juce::dsp::FirstOrderTPTFilter<double> theirs;
        TptOnePole ours;
        theirs.setType (theirType);
        ours.setType (ourType);
        theirs.prepare ({ kRate, 512, 1 });
        ours.prepare (kRate);
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (i % 333 == 0) // the phaser retunes every sample, the voices at note-on
            {
                const double hz = cutoffWithSameTangent (20.0 + (double) (i % 7919) * 2.5, kRate);
                theirs.setCutoffFrequency (hz);
                ours.setCutoffFrequency (hz);
            }
            ASSERT_EQ (theirs.processSample (0, x[i]), ours.processSample (x[i]));
        }
    }
}

TEST (ExactReplica, StateVariableBandPassMatchesJuceStateVariableFilter)
{
    juce::dsp::StateVariableTPTFilter<double> theirs;
    StateVariableBandPass ours;
    theirs.prepare ({ kRate, 512, 1 });
    theirs.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    ours.prepare (kRate);
    const auto x = testSignal (6000, 3);
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i % 1000 == 0)
        {
            const double hz = cutoffWithSameTangent (250.0 + (double) i * 0.4, kRate), q = 2.0 + (double) i / 3000.0;
            theirs.setResonance (q);
            theirs.setCutoffFrequency (hz);
            ours.set (hz, q);
        }
        ASSERT_EQ (theirs.processSample (0, x[i]), ours.processSample (x[i]));
    }
}

TEST (ExactReplica, StringsCrossoverMatchesJuceLinkwitzRiley)
{
    if (! sameTangent (2500.0, 44100.0))
        GTEST_SKIP() << "libm's tangent for the fixed 2.5 kHz crossover differs from ours in its last bit here";
    juce::dsp::LinkwitzRileyFilter<double> theirs;
    theirs.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    theirs.prepare ({ 44100.0, 512, 1 });
    theirs.setCutoffFrequency (2500.0);
    StringsCrossover ours;
    ours.prepare ({ 44100.0, 512, 1 });
    ours.update (0.3, true);
    const auto x = testSignal (6000, 4);
    for (double v : x)
    {
        const double lp = theirs.processSample (0, v);
        ASSERT_EQ ((v - lp) * ours.getHighGain() + lp * ours.getLowGain(), ours.process (v));
    }
}

// Push then pop (flanger, chorus, ensemble) and pop then push (delay), with
// the delay swept, beyond the line's end and below one sample.
TEST (ExactReplica, ModulatedLineMatchesJuceDelayLine)
{
    for (const bool popFirst : { false, true })
    {
        juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> theirs (500);
        theirs.prepare ({ kRate, 512, 1 });
        ModulatedLine ours (500);
        const auto x = testSignal (8000, 5);
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Swept, beyond the end of the line now and then, and at its very end.
            const double d = i % 7 == 0 ? 500.0 : 260.0 + 259.0 * std::sin ((double) i * 0.003) + (i % 97 == 0 ? 400.0 : 0.0);
            double a, b;
            if (popFirst)
            {
                a = theirs.popSample (0, d);
                theirs.pushSample (0, x[i]);
                b = ours.popSample (d);
                ours.pushSample (x[i]);
            }
            else
            {
                theirs.pushSample (0, x[i]);
                a = theirs.popSample (0, d);
                ours.pushSample (x[i]);
                b = ours.popSample (d);
            }
            ASSERT_EQ (a, b) << "sample " << i << (popFirst ? ", pop first" : ", push first");
        }
    }
}

// Reads planned a block ahead (the weights of many delays side by side) and
// single taps are pops to the last bit: swept delays, beyond the end, below
// one sample, and the negative and NaN delays that keep the last one, also
// across the start of a block.
TEST (ExactReplica, PlannedReadsAndTapsArePops)
{
    ModulatedLine popped (500), planned (500), tapped (500);
    const auto x = testSignal (4000, 7);
    std::vector<double> delays (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double d = i % 7 == 0 ? 500.0 : 260.0 + 259.0 * std::sin ((double) i * 0.003) + (i % 97 == 0 ? 400.0 : 0.0);
        delays[i] = i % 301 == 0 ? -1.0 : (i % 256 == 0 || i % 389 == 0 ? std::numeric_limits<double>::quiet_NaN() : d * (i % 5 == 0 ? 0.001 : 1.0));
    }
    ModulatedLine::ReadPlan plan;
    for (size_t start = 0; start < x.size(); start += 256)
    {
        const int n = (int) std::min<size_t> (256, x.size() - start) - (start == 512 ? 3 : 0);
        planned.planReads (delays.data() + start, n, plan);
        for (int j = 0; j < n; ++j)
        {
            const size_t i = start + (size_t) j;
            popped.pushSample (x[i]);
            planned.pushSample (x[i]);
            tapped.pushSample (x[i]);
            const double want = popped.popSample (delays[i]);
            ASSERT_EQ (want, planned.popPlanned (plan, j)) << "sample " << i;
            if (delays[i] >= 0.0)
            {
                ASSERT_EQ (want, tapped.readTap (delays[i])) << "sample " << i;
            }
            tapped.stepRead();
        }
        if (start == 512) // a short block: the lines go on together from there
            for (size_t i = start + (size_t) n; i < start + 256; ++i)
                for (auto* line : { &popped, &planned, &tapped })
                {
                    line->pushSample (0.0);
                    line->popSample (10.0);
                }
    }
}

// Skipping n silent samples leaves the line exactly where n zero pushes and pops would.
TEST (ExactReplica, SkippingZerosEqualsPushingThem)
{
    for (const int skip : { 3, 180, 501, 1234 })
    {
        ModulatedLine pushed (500), skipped (500);
        const auto x = testSignal (900, 6);
        for (double v : x)
        {
            pushed.pushSample (v);
            pushed.popSample (100.5);
            skipped.pushSample (v);
            skipped.popSample (100.5);
        }
        for (int i = 0; i < skip; ++i)
        {
            pushed.pushSample (0.0);
            pushed.popSample (100.5);
        }
        skipped.skipZeros (skip);
        for (int i = 0; i < 1200; ++i)
        {
            const double v = x[(size_t) i % x.size()], d = 1.0 + (double) (i % 480);
            pushed.pushSample (v);
            skipped.pushSample (v);
            ASSERT_EQ (pushed.popSample (d), skipped.popSample (d)) << "skip " << skip << ", sample " << i;
        }
    }
}

// From the first prepare (whose make-up gain ramps for 1 ms after the
// threshold is set) through loud, quiet and silent blocks, mono and stereo.
// The gain curve's powers and the time constants are ours, JUCE's come from
// libm: the samples (at most 1 after the clip) may part in their last bits.
TEST (ExactReplica, OutputLimiterMatchesJuceLimiter)
{
    for (const int channels : { 1, 2 })
    {
        const juce::dsp::ProcessSpec spec { kRate, 512, (juce::uint32) channels };
        juce::dsp::Limiter<double> theirs;
        OutputLimiter ours;
        for (int round = 0; round < 2; ++round)
        {
            theirs.prepare (spec);
            theirs.setThreshold ((double) -0.3f);
            theirs.setRelease (50.0);
            ours.prepare (spec);
            ours.setThreshold ((double) -0.3f);
            ours.setRelease (50.0);

            for (int block = 0; block < 40; ++block)
            {
                juce::AudioBuffer<double> a (channels, 512), b (channels, 512);
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto x = testSignal (512, (unsigned) (block * 7 + ch + round * 1000));
                    const double scale = block % 5 == 4 ? 0.0 : (block % 3 == 0 ? 2.0 : 0.3);
                    for (int i = 0; i < 512; ++i)
                        a.setSample (ch, i, x[(size_t) i] * scale);
                }
                b.makeCopyOf (a);
                juce::dsp::AudioBlock<double> ba (a), bb (b);
                theirs.process (juce::dsp::ProcessContextReplacing<double> (ba));
                ours.process (juce::dsp::ProcessContextReplacing<double> (bb));
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-15) << "block " << block << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

// The channels' envelopes stepped side by side give the samples of the
// channel-by-channel model to the last bit: mono and stereo, blocks shorter
// than the limiter's stretch, a whole one and one past it, a soft and a hard
// threshold, through loud, quiet and silent blocks.
TEST (ExactReplica, OutputLimiterGivesItsReferenceModelsBits)
{
    struct Case
    {
        int channels, blockSize;
        double thresholdDb, releaseMs;
    };
    const Case cases[] = { { 1, 512, -0.3, 50.0 }, { 2, 512, -0.3, 50.0 }, { 2, 700, -6.0, 10.0 }, { 2, 33, -0.3, 200.0 }, { 1, 257, -12.0, 50.0 } };
    for (const auto& c : cases)
    {
        const juce::dsp::ProcessSpec spec { kRate, (juce::uint32) c.blockSize, (juce::uint32) c.channels };
        OutputLimiter fast, plain;
        for (auto* l : { &fast, &plain })
        {
            l->prepare (spec);
            l->setThreshold ((double) (float) c.thresholdDb);
            l->setRelease (c.releaseMs);
        }
        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<double> a (c.channels, c.blockSize), b (c.channels, c.blockSize);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const auto x = testSignal (c.blockSize, (unsigned) (block * 7 + ch));
                // The channels at different levels, so that only one of them is loud at times.
                const double scale = block % 5 == 4 ? 0.0 : (block % 3 == 0 ? 2.0 : 0.3) * (ch == 0 ? 1.0 : 0.4);
                for (int i = 0; i < c.blockSize; ++i)
                    a.setSample (ch, i, x[(size_t) i] * scale);
            }
            b.makeCopyOf (a);
            juce::dsp::AudioBlock<double> ba (a), bb (b);
            fast.process (juce::dsp::ProcessContextReplacing<double> (ba));
            OutputLimiterReferenceModel::process (plain, bb);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                        << c.channels << " channels, block size " << c.blockSize << ", block " << block << ", channel " << ch << ", sample " << i;
        }
    }
}
} // namespace
