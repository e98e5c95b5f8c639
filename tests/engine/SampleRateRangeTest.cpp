// Every section plays the same note at every sample rate a host may choose.
//
// One held note of each section through the real processor (voices, section
// buses, the strings chain, the output stage and its limiter) at the low and
// high ends of the rates we accept, window by window against the same note at
// 48 kHz: finite, no runaway, and still sounding while the key is held. A
// filter tuned past half the sample rate shows here as a howl held at full
// scale by the limiter, followed by silence once its state overflows.

#include "core/ParameterTable.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kReferenceRate = 48000.0;
constexpr double kHeldSeconds = 1.2;
constexpr double kWindowSeconds = 0.05;
// The attack is left out: envelopes and the ensemble's 15 ms taps settle first.
constexpr double kSettledSeconds = 0.1;
// At the low rates the upper footages alias and the bilinear designs squeeze
// the bands near the top together (the strings through the formant resonator
// lose about 3.4 dB at 8 kHz); a filter tuned past Nyquist moves the level by
// more than 25 dB, or to silence.
constexpr double kLevelToleranceDb = 4.5;

struct SectionCase
{
    const char* name;
    const char* sectionSwitch;
    int key;
    std::vector<std::pair<const char*, float>> settings;

    friend std::ostream& operator<< (std::ostream& os, const SectionCase& c) { return os << c.name; }
};

/** The left output of one note held for kHeldSeconds at a sample rate. */
std::vector<double> heldNote (const SectionCase& c, double rate)
{
    ProcessorRig rig (rate, 512);
    rig.set (c.sectionSwitch, 1.0f);
    for (const auto& [id, value] : c.settings)
        rig.set (id, value);
    return channel (rig.render ((int) (kHeldSeconds * rate), { { 0, juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 100) } }), 0);
}

/** RMS of each kWindowSeconds window from kSettledSeconds on. */
std::vector<double> windowLevels (const std::vector<double>& x, double rate)
{
    const auto window = (size_t) (kWindowSeconds * rate);
    std::vector<double> levels;
    for (auto start = (size_t) (kSettledSeconds * rate); start + window <= x.size(); start += window)
        levels.push_back (rms (x, start, start + window));
    return levels;
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

class SectionAtEveryRate : public ::testing::TestWithParam<std::tuple<SectionCase, double>>
{
};

TEST_P (SectionAtEveryRate, HoldsTheLevelItHasAt48kHz)
{
    const auto& [c, rate] = GetParam();
    const auto out = heldNote (c, rate);
    const auto reference = heldNote (c, kReferenceRate);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << c.name << " at " << rate << " Hz, sample " << i;

    const auto levels = windowLevels (out, rate);
    const auto referenceLevels = windowLevels (reference, kReferenceRate);
    ASSERT_EQ (levels.size(), referenceLevels.size());

    // The loudest stretch of the reference: the percussive sections die away
    // while held, and their tails are compared only while clearly audible.
    double loudest = 0.0;
    for (double level : referenceLevels)
        loudest = std::max (loudest, level);
    ASSERT_GT (loudest, 1.0e-3) << c.name;

    for (size_t w = 0; w < levels.size(); ++w)
    {
        if (referenceLevels[w] < 0.1 * loudest)
            continue;
        const double at = kSettledSeconds + (double) w * kWindowSeconds;
        EXPECT_NEAR (decibels (levels[w] / referenceLevels[w]), 0.0, kLevelToleranceDb)
            << c.name << " at " << rate << " Hz, " << at << " s: " << levels[w] << " against " << referenceLevels[w];
    }
}

INSTANTIATE_TEST_SUITE_P (
    Sections, SectionAtEveryRate,
    ::testing::Combine (
        ::testing::Values (SectionCase { "BASS", "swBassOn", 45, {} },
                           SectionCase { "PIANO", "rhswPiano", 69, {} },
                           SectionCase { "CLAVICHORD", "rhswClavichord", 69, {} },
                           SectionCase { "BRASS", "rhswBrass", 69, {} },
                           // The ladder opened to the top of its band, far past
                           // Nyquist at the low rates, ringing hard.
                           SectionCase { "BRASS_wide_open", "rhswBrass", 69,
                                         { { "bFilterContour", 20000.0f }, { "bFilterEmphasis", 1.5f } } },
                           SectionCase { "CELLO", "rhswCello", 69, {} },
                           SectionCase { "VIOLIN", "rhswViolin", 69, {} },
                           // The strings' own chain with the formant resonator in
                           // place of the fixed band-pass, and the chorus insert.
                           SectionCase { "VIOLIN_reso_chorus", "rhswViolin", 69,
                                         { { "EffswStringsReso", 1.0f }, { "EffswStringsChorus", 1.0f } } }),
        ::testing::Values (8000.0, 11025.0, 22050.0, 384000.0)),
    [] (const auto& info) {
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });
