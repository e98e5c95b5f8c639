// The measurements the validator and the soak judge the instrument by: a
// fault they cannot see is a fault they let through.

#include <juce_core/juce_core.h>

#include "../../tools/support/SignalCheck.h"
#include "../../tools/validate/PitchMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace veltrane;

namespace
{
struct SampleCase
{
    const char* name;
    float sample;
    long nonFinite, overFullScale, subnormal;
};

std::ostream& operator<< (std::ostream& out, const SampleCase& c) { return out << c.name; }

class SignalCheckSample : public ::testing::TestWithParam<SampleCase> {};

// One faulty sample among clean ones is found and named; full scale itself is allowed.
TEST_P (SignalCheckSample, FindsEachKindOfFault)
{
    const auto c = GetParam();
    std::vector<float> block (64, 0.25f);
    block[17] = c.sample;

    SignalCheck check;
    check.add (block.data(), (int) block.size());

    EXPECT_EQ (check.nonFinite, c.nonFinite);
    EXPECT_EQ (check.overFullScale, c.overFullScale);
    EXPECT_EQ (check.subnormal, c.subnormal);
    EXPECT_EQ (check.clean(), c.nonFinite + c.overFullScale + c.subnormal == 0);
    EXPECT_EQ (check.samples, 64);
}

INSTANTIATE_TEST_SUITE_P (Samples, SignalCheckSample, ::testing::Values (
    SampleCase { "full scale", 1.0f, 0, 0, 0 },
    SampleCase { "negative full scale", -1.0f, 0, 0, 0 },
    SampleCase { "just above full scale", 1.0001f, 0, 1, 0 },
    SampleCase { "NaN", std::numeric_limits<float>::quiet_NaN(), 1, 0, 0 },
    SampleCase { "infinity", -std::numeric_limits<float>::infinity(), 1, 0, 0 },
    SampleCase { "subnormal", std::numeric_limits<float>::denorm_min() * 8.0f, 0, 0, 1 },
    SampleCase { "smallest normal", std::numeric_limits<float>::min(), 0, 0, 0 },
    SampleCase { "zero", 0.0f, 0, 0, 0 }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString(); });

// A double-precision host is judged in double precision: 1e-310 is subnormal there.
TEST (SignalCheck, JudgesDoubleSamplesInDoublePrecision)
{
    const double samples[] = { 0.5, 1e-310, 1e-300 };
    SignalCheck check;
    check.add (samples, 3);
    EXPECT_EQ (check.subnormal, 1);
    EXPECT_DOUBLE_EQ (check.peak, 0.5);
}

// The instrument's tone: square waves one octave apart, summed. The meter
// must find the lowest of them at every rate the validator uses, not an
// octave above, and to within 3 cents: the validator calls a pitch moved when
// it differs by 5 cents between two rates.
TEST (PitchMeter, FindsTheFundamentalOfStackedSquareWaves)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 110.0, 220.0, 440.0, 880.0 })
        {
            std::vector<float> tone ((size_t) (rate * 0.12));
            for (size_t i = 0; i < tone.size(); ++i)
            {
                double sum = 0.0;
                for (double octave : { 1.0, 2.0, 4.0 })
                    sum += std::fmod (hz * octave * (double) i / rate, 1.0) < 0.5 ? 0.2 : -0.2;
                tone[i] = (float) sum;
            }

            const double measured = validate::measurePitch (tone.data(), (int) tone.size(), rate);
            EXPECT_NEAR (1200.0 * std::log2 (measured / hz), 0.0, 3.0) << hz << " Hz at " << rate << " Hz";
        }
    }
}

TEST (PitchMeter, GivesNoPitchForSilenceOrTooShortASignal)
{
    std::vector<float> silence (8192, 0.0f);
    EXPECT_EQ (validate::measurePitch (silence.data(), (int) silence.size(), 48000.0), 0.0);
    std::vector<float> shortTone (100, 0.5f);
    EXPECT_EQ (validate::measurePitch (shortTone.data(), (int) shortTone.size(), 48000.0), 0.0);
}
} // namespace
