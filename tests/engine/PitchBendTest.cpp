// The bend wheel and a change of tuning inside the engine: the glide that
// smooths the wheel, and the masters running on through a retuning.

#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr int kA = MasterOscillators::kMasterOfA;

SoundEngine::PitchSetup withRange (int semitones)
{
    SoundEngine::PitchSetup setup;
    setup.bendRange = semitones;
    return setup;
}

/** The step A's master takes on each of n samples, one sample per slice. */
std::vector<std::uint32_t> stepsOfA (EngineRig& rig, int n)
{
    std::vector<std::uint32_t> steps;
    std::vector<double> l, r;
    for (int i = 0; i < n; ++i)
    {
        rig.render (1, l, r);
        steps.push_back (rig.engine().getMasterOscillators().scaledIncrement (kA));
    }
    return steps;
}
} // namespace

// A jump of the wheel becomes a glide of 5 ms, even in cents (each step the
// same factor), that lands exactly on the bent pitch and stays there.
TEST (PitchBend, AJumpOfTheWheelGlidesThereInFiveMilliseconds)
{
    EngineRig rig;
    rig.engine().setPitchSetup (withRange (12));
    const double unbent = (double) stepsOfA (rig, 1)[0];

    rig.engine().pitchWheel (PitchBend::kMaxValue);
    const auto steps = stepsOfA (rig, 400);
    const int glide = (int) std::lround (PitchBend::kGlideSeconds * rig.sampleRate());

    for (int i = 1; i < glide; ++i)
        ASSERT_GT (steps[(size_t) i], steps[(size_t) i - 1]) << "sample " << i;
    // Halfway through, half the way in cents.
    EXPECT_NEAR (std::log2 ((double) steps[(size_t) glide / 2 - 1] / unbent), 0.5 * 8191.0 / 8192.0, 1.0e-4);
    for (int i = glide - 1; i < 400; ++i)
        ASSERT_EQ (steps[(size_t) i], steps[(size_t) glide - 1]) << "sample " << i;
    EXPECT_NEAR (std::log2 ((double) steps.back() / unbent), 8191.0 / 8192.0, 1.0e-5) << "an octave, less a step of the wheel";
}

// The glide is counted in samples, not slices: the same wheel gives the same
// masters whatever the slices the host's blocks and events cut.
TEST (PitchBend, TheGlideIsTheSameWhateverTheSlices)
{
    const auto phaseAfter = [] (int slice)
    {
        EngineRig rig;
        rig.engine().setPitchSetup (withRange (7));
        std::vector<double> l, r;
        rig.render (64, l, r);
        rig.engine().pitchWheel (3000);
        for (int done = 0; done < 2000; done += slice)
            rig.render (std::min (slice, 2000 - done), l, r);
        return rig.engine().getMasterOscillators().phaseOf (kA);
    };
    const auto expected = phaseAfter (2000);
    for (const int slice : { 1, 32, 37, 512 })
        EXPECT_EQ (phaseAfter (slice), expected) << "slices of " << slice;
}

// With the range at 0 the wheel is off: its messages leave no trace. Setting
// the range to 0 while bent takes the pitch back; the panic centres the wheel.
TEST (PitchBend, TheWheelIsOffAtRangeZeroAndCentredByThePanic)
{
    EngineRig rig;
    const double unbent = (double) stepsOfA (rig, 1)[0];
    rig.engine().pitchWheel (0);
    EXPECT_EQ ((double) stepsOfA (rig, 300).back(), unbent);
    EXPECT_EQ (rig.engine().getPitchBend().getGoalSemitones(), 0.0);

    rig.engine().setPitchSetup (withRange (2));
    rig.engine().pitchWheel (0);
    EXPECT_NEAR (std::log2 ((double) stepsOfA (rig, 300).back() / unbent), -2.0 / 12.0, 1.0e-5);

    rig.engine().setPitchSetup (withRange (0));
    EXPECT_EQ ((double) stepsOfA (rig, 300).back(), unbent);

    rig.engine().setPitchSetup (withRange (2));
    EXPECT_EQ ((double) stepsOfA (rig, 300).back(), unbent) << "switched on again, the wheel starts in the middle";
    rig.engine().pitchWheel (16000);
    stepsOfA (rig, 300);
    rig.engine().panicReset();
    EXPECT_EQ ((double) stepsOfA (rig, 1).back(), unbent);
}

// A new tuning changes the masters' steps, never their phases: every master
// runs on from where it was, so a sounding chord bends to the new pitches
// without a click.
TEST (PitchBend, ANewTuningKeepsEveryMasterPhaseRunning)
{
    EngineRig rig;
    rig.set (Slot::rhswCello, 1.0);
    for (int key = 60; key < 72; ++key)
        rig.engine().noteOn (key, 100);
    std::vector<double> l, r;
    rig.render (1000, l, r);

    const auto& masters = rig.engine().getMasterOscillators();
    std::array<std::uint32_t, MasterOscillators::kNumMasters> phases {}, steps {};
    for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
    {
        phases[(size_t) k] = masters.phaseOf (k);
        steps[(size_t) k] = masters.incrementOf (k);
    }

    SoundEngine::PitchSetup sharper;
    for (auto& ratio : sharper.masterRatios)
        ratio *= 1.01;
    rig.engine().setPitchSetup (sharper);
    rig.render (1, l, r);

    for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
    {
        EXPECT_EQ ((std::uint32_t) (masters.phaseOf (k) - phases[(size_t) k]), masters.incrementOf (k)) << k;
        EXPECT_NEAR ((double) masters.incrementOf (k) / (double) steps[(size_t) k], 1.01, 1.0e-5) << k;
    }
}

// Under vibrato or a glide the voices read every sample's phases and steps
// from rows the masters fill for a whole chunk. Each row must be what a single
// step gives at that sample, whatever the ratio does from sample to sample
// (exactly 1 between moving values included), and the masters must end where
// the single steps end.
TEST (PitchBend, MastersFillTheirRowsAsSingleStepsDo)
{
    MasterOscillators::Ratios unequal = MasterOscillators::equalTemperament();
    unequal[4] *= 1.0037;
    constexpr int kMasters = MasterOscillators::kNumMasters;
    constexpr int n = 300;
    std::vector<double> ratios ((size_t) n);
    for (int j = 0; j < n; ++j)
        ratios[(size_t) j] = j % 7 == 3 ? 1.0 : 1.0 + 0.059 * std::sin (0.05 * j) + (j > 200 ? 0.5 : 0.0);

    MasterOscillators rows, stepped;
    for (auto* m : { &rows, &stepped })
    {
        m->prepare ({ 48000.0, 512, 2 });
        m->setRatios (unequal);
        for (int i = 0; i < 5; ++i)
            m->advance (1.0 + 0.01 * i);
    }
    std::vector<std::uint64_t> phaseRows ((size_t) (n * kMasters)), stepRows ((size_t) (n * kMasters));
    rows.advanceInto (ratios.data(), n, phaseRows.data(), stepRows.data());
    for (int j = 0; j < n; ++j)
    {
        stepped.advance (ratios[(size_t) j]);
        for (int k = 0; k < kMasters; ++k)
        {
            ASSERT_EQ (phaseRows[(size_t) (j * kMasters + k)], stepped.phaseOf (k)) << "sample " << j << ", master " << k;
            ASSERT_EQ (stepRows[(size_t) (j * kMasters + k)], stepped.scaledIncrement (k)) << "sample " << j << ", master " << k;
        }
    }
    for (int k = 0; k < kMasters; ++k)
    {
        EXPECT_EQ (rows.phaseOf (k), stepped.phaseOf (k)) << "master " << k;
        EXPECT_EQ (rows.scaledIncrement (k), stepped.scaledIncrement (k)) << "master " << k;
    }
}

// With no vibrato and no glide the masters take one step n times over; while
// no key sounds that is done in one go. It must land where n single steps
// land, for any bend, on unequal masters, across the 32-bit wrap.
TEST (PitchBend, ASteadyBendMovesTheMastersAsManySingleStepsDo)
{
    MasterOscillators::Ratios unequal = MasterOscillators::equalTemperament();
    unequal[1] *= 1.0023;
    unequal[8] *= 0.9971;
    const double ratios[] = { 1.0, 1.0115, 0.8908987181403393, 2.0, 1.0 / 3.0 };

    for (const double ratio : ratios)
        for (const int n : { 1, 2, 37, 512, 700000 })
        {
            MasterOscillators once, stepped;
            for (auto* m : { &once, &stepped })
            {
                m->prepare ({ 44100.0, 512, 2 });
                m->setRatios (unequal);
                for (int i = 0; i < 5; ++i)
                    m->advance (1.0 + 0.01 * i); // somewhere away from zero
            }
            once.advanceSteadily (ratio, n);
            for (int i = 0; i < n; ++i)
                stepped.advance (ratio);
            for (int k = 0; k < MasterOscillators::kNumMasters; ++k)
            {
                ASSERT_EQ (once.phaseOf (k), stepped.phaseOf (k)) << "ratio " << ratio << ", " << n << " samples, master " << k;
                ASSERT_EQ (once.scaledIncrement (k), stepped.scaledIncrement (k)) << "ratio " << ratio << ", master " << k;
            }
        }
}
