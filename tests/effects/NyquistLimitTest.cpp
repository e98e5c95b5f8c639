// The filter designs asked for a frequency at or past half the sample rate.
//
// The bilinear designs take tan (pi f / fs): past half the rate it turns
// negative and the pole leaves the unit circle. Every design holds its
// frequency at belowNyquist() instead, so it rings out like the filter at that
// ceiling (the very same samples) at any frequency asked for.

#include "effects/Biquad.h"
#include "effects/NyquistLimit.h"
#include "effects/StateVariableBandPass.h"
#include "effects/TptOnePole.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr int kLength = 16384;

/** The impulse response of one design tuned to hz at a rate. */
using Design = std::function<std::vector<double> (double rate, double hz)>;

std::vector<double> impulseThrough (const std::function<double (double)>& process)
{
    std::vector<double> y ((size_t) kLength);
    for (int i = 0; i < kLength; ++i)
        y[(size_t) i] = process (i == 0 ? 1.0 : 0.0);
    return y;
}

Design biquad (Biquad::Coefficients (*design) (double, double, double), double q)
{
    return [=] (double rate, double hz) {
        Biquad filter;
        filter.setCoefficients (design (rate, hz, q));
        return impulseThrough ([&] (double x) { return filter.processSample (x); });
    };
}

Design onePole (TptOnePole::Type type)
{
    return [=] (double rate, double hz) {
        TptOnePole filter;
        filter.setType (type);
        filter.prepare (rate);
        filter.setCutoffFrequency (hz);
        return impulseThrough ([&] (double x) { return filter.processSample (x); });
    };
}

/** A one-pole moved along by G computed for whole blocks of cutoffs, as the phaser sweeps its stages. */
Design onePoleSwept()
{
    return [] (double rate, double hz) {
        TptOnePole filter;
        filter.setType (TptOnePole::Type::allpass);
        filter.prepare (rate);
        const double cutoffs[] = { hz, hz, hz };
        double g[3];
        TptOnePole::gFor (cutoffs, rate, g, 3);
        filter.setCutoffFrequency (hz, g[1]);
        return impulseThrough ([&] (double x) { return filter.processSample (x); });
    };
}

Design stateVariableBandPass (double q)
{
    return [=] (double rate, double hz) {
        StateVariableBandPass filter;
        filter.prepare (rate);
        filter.set (hz, q);
        return impulseThrough ([&] (double x) { return filter.processSample (x); });
    };
}

struct DesignCase
{
    const char* name;
    Design design;

    friend std::ostream& operator<< (std::ostream& os, const DesignCase& c) { return os << c.name; }
};
} // namespace

class DesignPastNyquist : public ::testing::TestWithParam<std::tuple<DesignCase, double>>
{
};

TEST_P (DesignPastNyquist, RingsOutAsAtTheCeiling)
{
    const auto& [c, rate] = GetParam();
    const auto atCeiling = c.design (rate, kHighestCutoffShare * rate);

    for (const double shareOfNyquist : { 1.0, 1.01, 1.5, 2.0, 10.0 })
    {
        const double hz = shareOfNyquist * rate * 0.5;
        const auto y = c.design (rate, hz);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE (std::isfinite (y[i])) << c.name << " at " << hz << " Hz, " << rate << " Hz, sample " << i;
        // Decayed to nothing long before the end: no pole on or outside the unit circle.
        EXPECT_LT (rms (y, (size_t) kLength / 2), 1.0e-9 * std::max (1.0, rms (y))) << c.name << " at " << hz << " Hz, " << rate << " Hz";
        EXPECT_EQ (y, atCeiling) << c.name << " at " << hz << " Hz, " << rate << " Hz";
    }
}

// Below the ceiling the frequency asked for is the one used.
TEST_P (DesignPastNyquist, BelowTheCeilingTakesTheFrequencyAsked)
{
    const auto& [c, rate] = GetParam();
    const double ceiling = kHighestCutoffShare * rate;
    EXPECT_NE (c.design (rate, 0.99 * ceiling), c.design (rate, ceiling)) << c.name;
    EXPECT_NE (c.design (rate, 0.5 * ceiling), c.design (rate, 0.99 * ceiling)) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Designs, DesignPastNyquist,
    ::testing::Combine (::testing::Values (DesignCase { "biquadLowPass", biquad (&Biquad::lowPass, 0.7071) },
                                           DesignCase { "biquadHighPass", biquad (&Biquad::highPass, 0.5) },
                                           DesignCase { "biquadBandPass", biquad (&Biquad::bandPass, 0.7) },
                                           DesignCase { "onePoleLowPass", onePole (TptOnePole::Type::lowpass) },
                                           DesignCase { "onePoleHighPass", onePole (TptOnePole::Type::highpass) },
                                           DesignCase { "onePoleAllPass", onePole (TptOnePole::Type::allpass) },
                                           DesignCase { "onePoleSweptAllPass", onePoleSwept() },
                                           DesignCase { "formantBandPass", stateVariableBandPass (5.0) }),
                        ::testing::Values (8000.0, 44100.0, 384000.0)),
    [] (const auto& info) {
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });
