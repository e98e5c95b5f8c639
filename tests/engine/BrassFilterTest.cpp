#include "engine/BrassLadderFilter.h"
#include "engine/CutoffLimits.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kContour = 200.0;
const double kSustainCutoff = kContour * std::pow (2.0, 4.0 * std::sqrt (std::pow (10.0, -8.0 * 0.05))); // about 1150 Hz

/** A brass engine whose filter opens four octaves above 200 Hz in 15 ms,
    settles at -8 dB after a short decay and closes in 0.1 s. */
void setUpBrass (EngineRig& rig)
{
    rig.set (Slot::lhswBrass, 1.0);
    rig.set (Slot::rhswBrass, 1.0);
    rig.set (Slot::bFilterContour, kContour);
    rig.set (Slot::bFilterAttack, 0.01);
    rig.set (Slot::bFilterDecay, 0.05);
    rig.set (Slot::Sustain, 0.1);
}

double cutoffOf (EngineRig& rig) { return rig.engine().getBrassFilter().getCutoff(); }

/** The reference model of the cutoff follower: the plain formula, its power
    computed for every envelope value. A full envelope at full sweep opens
    the filter four octaves above the contour; the result is held to the
    band, rounded to a float and held again. */
double referenceCutoff (double contourHz, double velocityDepth, int triggerVelocity, double envelopeOutput)
{
    const double vel = triggerVelocity / 127.0;
    const double g0 = 1.0 - 0.8 * velocityDepth;
    const double sweep = g0 + (1.0 - g0) * std::sqrt (vel);
    double fc = contourHz * std::pow (2.0, 4.0 * sweep * std::sqrt (envelopeOutput));
    fc = juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, fc);
    fc = (double) (float) fc;
    return juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, fc);
}

/** Highest cutoff over the next numSamples, read sample by sample. */
double peakCutoff (EngineRig& rig, int numSamples)
{
    std::vector<double> l, r;
    double highest = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        rig.render (1, l, r);
        highest = std::max (highest, cutoffOf (rig));
    }
    return highest;
}
} // namespace

// One envelope for the whole brass bus: the first key of a phrase opens it;
// a later key restarts it only with RETRIGGER, whether the envelope is
// holding its sustain (legato) or already closing (release).
TEST (BrassFilter, LaterKeysRestartTheEnvelopeOnlyWithRetrigger)
{
    struct Case
    {
        bool retrigger;
        bool duringRelease;
    };
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        EngineRig rig;
        setUpBrass (rig);
        rig.set (Slot::bswRetrigger, c.retrigger ? 1.0 : 0.0);
        auto& engine = rig.engine();

        engine.noteOn (70, 127);
        rig.renderLeft (14400);
        ASSERT_NEAR (cutoffOf (rig), kSustainCutoff, 1.0);
        if (c.duringRelease)
        {
            engine.noteOff (70);
            rig.renderLeft (480);
            ASSERT_EQ (engine.getBrassEnvelope().getStage(), AdsrEnvelope::Stage::release);
        }

        const double atStrike = cutoffOf (rig);
        engine.noteOn (72, 50);
        const double highest = peakCutoff (rig, 2400);
        const auto label = ::testing::Message() << (c.retrigger ? "retrigger" : "no retrigger")
                                                << (c.duringRelease ? ", during release" : ", legato");
        if (c.retrigger)
        {
            EXPECT_GT (highest, 3000.0) << label;
            EXPECT_EQ (engine.getBrassTriggerVelocity(), 50) << label;
        }
        else
        {
            EXPECT_LE (highest, atStrike + 0.2) << label;
            EXPECT_EQ (engine.getBrassTriggerVelocity(), 127) << label;
        }
    }
}

// The filter closes only when the last key goes up, and the pedal does not
// hold it open.
TEST (BrassFilter, ClosesAfterTheLastKeyEvenUnderThePedal)
{
    EngineRig rig;
    setUpBrass (rig);
    auto& engine = rig.engine();
    rig.renderLeft (32);
    EXPECT_NEAR (cutoffOf (rig), kContour, 0.2);

    engine.noteOn (40, 127);
    engine.noteOn (70, 127);
    rig.renderLeft (14400);
    EXPECT_NEAR (cutoffOf (rig), kSustainCutoff, 1.0);

    engine.noteOff (40);
    rig.renderLeft (14400);
    EXPECT_NEAR (cutoffOf (rig), kSustainCutoff, 1.0);

    engine.sustainOn();
    engine.noteOff (70);
    rig.renderLeft (14400);
    EXPECT_TRUE (engine.getBrassEnvelope().isIdle());
    EXPECT_NEAR (cutoffOf (rig), kContour, 0.2);
    // The key's own brass section is still held by the pedal.
    EXPECT_EQ (engine.voiceForKey (70).envelope (Section::brass).getStage(), AdsrEnvelope::Stage::sustain);
}

TEST (BrassFilter, OnlyTheHandThatPlaysBrassTriggersIt)
{
    EngineRig rig;
    setUpBrass (rig);
    rig.set (Slot::lhswBrass, 0.0);
    auto& engine = rig.engine();

    engine.noteOn (55, 127);
    rig.renderLeft (480);
    EXPECT_TRUE (engine.getBrassEnvelope().isIdle());

    engine.noteOn (56, 127);
    rig.renderLeft (480);
    EXPECT_FALSE (engine.getBrassEnvelope().isIdle());
}

// VELOCITY DEPTH scales the sweep: sweep = g0 + (1 - g0) sqrt(v), g0 = 1 - 0.8 depth;
// the attack's peak (0.999) opens the filter 4 * sweep octaves above the contour.
TEST (BrassFilter, SweepFollowsTheTriggerVelocity)
{
    struct Case
    {
        double depth;
        int velocity;
    };
    for (const auto& c : { Case { 1.0, 127 }, Case { 1.0, 64 }, Case { 1.0, 1 }, Case { 0.0, 1 } })
    {
        EngineRig rig;
        setUpBrass (rig);
        rig.set (Slot::velocityDepth, c.depth);
        rig.engine().noteOn (70, c.velocity);
        const double g0 = 1.0 - 0.8 * c.depth;
        const double sweep = g0 + (1.0 - g0) * std::sqrt (c.velocity / 127.0);
        const double expected = kContour * std::pow (2.0, 4.0 * sweep * std::sqrt (0.999));
        EXPECT_NEAR (peakCutoff (rig, 2400), expected, expected * 0.002) << "depth " << c.depth << ", velocity " << c.velocity;
    }
}

// Closed at the contour, the ladder takes the upper harmonics out of the
// brass; at the default contour the filter stands wide open.
TEST (BrassFilter, ContourClosesTheBrassSound)
{
    double brightness[2];
    const double contours[2] = { 15000.0, kContour };
    for (int i = 0; i < 2; ++i)
    {
        EngineRig rig;
        setUpBrass (rig);
        rig.set (Slot::bFilterContour, contours[i]);
        rig.engine().noteOn (69, 127);
        const auto out = rig.renderLeft (48000);
        const std::vector<double> steady (out.begin() + 38400, out.end());
        brightness[i] = magnitudeAt (steady, 48000.0, 7.0 * 440.0) / magnitudeAt (steady, 48000.0, 440.0);
    }
    EXPECT_GT (brightness[0], 0.02);
    EXPECT_LT (brightness[1], brightness[0] * 0.05);
}

// EMPHASIS above 1 gives the same resonance as 1 (3.9), sample for sample.
TEST (BrassFilter, EmphasisIsLimitedToOne)
{
    std::vector<double> outs[3];
    const double emphasis[3] = { 1.0, 1.5, 0.5 };
    for (int i = 0; i < 3; ++i)
    {
        EngineRig rig;
        setUpBrass (rig);
        rig.set (Slot::bFilterContour, 500.0);
        rig.set (Slot::bFilterEmphasis, emphasis[i]);
        rig.engine().noteOn (57, 127);
        outs[i] = rig.renderLeft (9600);
    }
    EXPECT_EQ (outs[0], outs[1]);
    EXPECT_NE (outs[0], outs[2]);
    EXPECT_GT (rms (outs[0]), 1.0e-3);
}

// After a change of sample rate the ladder must be tuned for the new rate,
// also when its cutoff does not move (an idle envelope, or a cutoff pinned
// at the 20 kHz limit), as if it had been prepared there in the first place.
TEST (BrassFilter, PrepareRetunesTheLadderForTheNewRate)
{
    for (const double cutoff : { 1000.0, 20000.0 })
    {
        BrassLadderFilter moved, fresh;
        moved.prepare ({ 44100.0, 512, 1 });
        moved.setCutoff (cutoff);
        moved.prepare ({ 96000.0, 512, 1 });
        moved.setCutoff (cutoff);

        fresh.prepare ({ 96000.0, 512, 1 });
        fresh.setCutoff (cutoff);

        for (int i = 0; i < 256; ++i)
        {
            const double x = i == 0 ? 0.5 : 0.0;
            ASSERT_EQ (moved.process (x), fresh.process (x)) << cutoff << " Hz, sample " << i;
        }
    }
}

// The follower skips the power only where the cutoff is pinned at the top:
// along envelopes rising, falling and jumping, for contours that open past the
// top early, late, just at it or never, it gives the reference model's bits.
TEST (BrassFilter, CutoffFollowerGivesTheSameCutoffs)
{
    const struct
    {
        double contour, depth;
        int velocity;
    } cases[] = { { 15000.0, 0.0, 100 }, { 15000.0, 1.0, 1 }, { 1250.0, 0.5, 127 }, { 20000.0 / 16.0, 0.0, 127 },
                  { 20000.0, 0.3, 64 },  { 200.0, 0.7, 90 }, { 0.0, 0.5, 127 },     { 19999.0, 0.0, 127 } };

    BrassLadderFilter::CutoffFollower follower;
    for (const auto& c : cases)
    {
        std::vector<double> envelope;
        for (int i = 0; i <= 2000; ++i)
            envelope.push_back (i / 2000.0); // rising
        for (int i = 2000; i >= 0; --i)
            envelope.push_back (std::pow (i / 2000.0, 3.0)); // falling
        for (int i = 0; i < 500; ++i)
            envelope.push_back (std::abs (std::sin (i * 1.7))); // jumping
        for (const double e : envelope)
            ASSERT_EQ (follower.cutoffFor (c.contour, c.depth, c.velocity, e), referenceCutoff (c.contour, c.depth, c.velocity, e))
                << "contour " << c.contour << ", envelope " << e;
    }
}

// With denormals flushed (as the processor runs), a decaying tail stops a
// little above the smallest normal number: frozen, or flipping sign every
// sample. Silence then goes round two samples for ever, and skipping n
// samples of it must leave the stages where n samples would have, odd or even.
TEST (BrassFilter, SilenceSkipsRoundTheTailThatFlushedProductsKeep)
{
    const juce::ScopedNoDenormals flushed;
    BrassLadderFilter filter;
    filter.prepare ({ 48000.0, 512, 1 });
    filter.setResonance (3.5);
    filter.setCutoff (900.0);
    filter.process (1.0);
    double first = 0.0, second = 0.0;
    int samples = 0;
    for (; samples < 48000 * 60 && ! filter.silenceCycles (first, second); ++samples)
        filter.process (0.0);
    ASSERT_TRUE (filter.silenceCycles (first, second)) << "the tail should end going round";
    ASSERT_FALSE (filter.isAtRest()) << "a flushed tail keeps its last values";

    for (const int n : { 1, 2, 7, 512, 513 })
    {
        auto skipped = filter, run = filter;
        skipped.skipCycles (n);
        for (int i = 0; i < n; ++i)
            run.process (0.0);
        // A probe small enough that the tail's last bits show in what comes out.
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ (skipped.process (1.0e-300), run.process (1.0e-300)) << n << " samples skipped, probe sample " << i;
    }
}
