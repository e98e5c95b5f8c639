#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
/** Mean frequency of x from its rising zero crossings between start and end. */
double crossingFrequency (const std::vector<double>& x, double sampleRate, size_t start, size_t end)
{
    const auto t = risingZeroCrossings (x, start, end);
    if (t.size() < 2)
        return 0.0;
    return (double) (t.size() - 1) * sampleRate / (t.back() - t.front());
}
} // namespace

// The BRASS mix is led by the 8' square, so it crosses zero once per period
// of the key's own pitch: ACCORDAGE sets A4, also on the very first update.
TEST (ToneGenerator, KeyPitchFollowsAccordage)
{
    struct Case
    {
        double accordage;
        int key;
        double expectedHz;
    };
    const Case cases[] = {
        { 440.0, 69, 440.0 },
        { 432.0, 69, 432.0 },
        { 442.0, 81, 884.0 },
        { 440.0, 29, 440.0 * std::pow (2.0, -40.0 / 12.0) }, // F1, about 43.65 Hz
    };
    for (const auto& c : cases)
    {
        EngineRig rig;
        rig.set (Slot::Accordage, c.accordage);
        rig.set (Slot::lhswBrass, 1.0);
        rig.set (Slot::rhswBrass, 1.0);
        rig.engine().noteOn (c.key, 127);
        const auto out = rig.renderLeft (48000 + 24000);
        EXPECT_NEAR (crossingFrequency (out, 48000.0, 24000, out.size()), c.expectedHz, c.expectedHz * 2.0e-5)
            << "A4 = " << c.accordage << ", key " << c.key;
    }
}

// Divide-down: every key of a pitch class reads the same master phase, so
// the 8' of A4 and the 4' of A3 are one waveform, sample for sample, also
// while the vibrato bends the master.
TEST (ToneGenerator, KeysOfOnePitchClassShareTheMasterPhase)
{
    EngineRig rig;
    rig.set (Slot::vibraSwitch, 1.0);
    rig.set (Slot::vibraDepth, 1.5);
    rig.set (Slot::vibraSpeed, 7.0);
    rig.engine().noteOn (57, 100);
    rig.engine().noteOn (69, 100);

    std::vector<double> l, r;
    double energy = 0.0;
    for (int i = 0; i < 4800; ++i)
    {
        rig.render (1, l, r);
        const double a4 = rig.engine().voiceForKey (69).getFootages()[F8];
        const double a3 = rig.engine().voiceForKey (57).getFootages()[F4];
        ASSERT_EQ (a4, a3) << "sample " << i;
        energy += a4 * a4;
    }
    EXPECT_GT (energy / 4800.0, 0.5);
}

// An octave whose square would reach half the sample rate is muted rather
// than folded back: at 22050 Hz the 1' of F6 (about 11175 Hz) falls silent
// while its 2', its 8' mixture and the 1' of E6 still sound. (The 4' and 2'
// mixtures, which no section mixes, are not formed at all.)
TEST (ToneGenerator, OctavesAtOrAboveNyquistAreSilent)
{
    struct Case
    {
        double sampleRate;
        int key;
        Footage footage;
        bool silent;
    };
    const Case cases[] = {
        { 22050.0, 89, F1, true },
        { 22050.0, 89, F2, false },
        { 22050.0, 89, M8, false },
        { 22050.0, 88, F1, false }, // about 10548 Hz, just below half the rate
        { 44100.0, 89, F1, false },
        { 48000.0, 29, M16, false }, // the lowest footage heard, the 16' of about 21.8 Hz in its mixture
    };
    for (const auto& c : cases)
    {
        EngineRig rig (c.sampleRate);
        rig.engine().noteOn (c.key, 127);
        std::vector<double> l, r;
        double peakValue = 0.0, energy = 0.0;
        const int n = (int) (c.sampleRate * 0.1);
        for (int i = 0; i < n; ++i)
        {
            rig.render (1, l, r);
            const double v = rig.engine().voiceForKey (c.key).getFootages()[(size_t) c.footage];
            peakValue = std::max (peakValue, std::abs (v));
            energy += v * v;
        }
        if (c.silent)
            EXPECT_EQ (peakValue, 0.0) << c.sampleRate << " Hz, key " << c.key << ", footage " << c.footage;
        else
            EXPECT_GT (energy / n, 0.01) << c.sampleRate << " Hz, key " << c.key << ", footage " << c.footage;
    }
}
