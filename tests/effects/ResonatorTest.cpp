#include "EffectProbes.h"
#include "effects/ResonatorEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;

std::vector<double> resonate (const ResonatorEffect::Settings& s, const std::vector<double>& in)
{
    ResonatorEffect reso;
    reso.prepare ({ kRate, 8192, 2 });
    reso.loadParameters (s);
    std::vector<double> out;
    out.reserve (in.size());
    for (const double x : in)
        out.push_back (reso.processSample (x));
    return out;
}
} // namespace

struct CentreCase
{
    double pattern;
    int band;          // 0 low, 1 mid, 2 high
    double centreHz;   // from the pattern table
    double bandGain;   // RE LOW / MID / HIGH of that band
    double expected;   // Q of the band times its level weight times the gain

    friend std::ostream& operator<< (std::ostream& os, const CentreCase& c)
    {
        return os << "pattern " << c.pattern << " band " << c.band << " at " << c.centreHz << " Hz";
    }
};

class ResonatorCentre : public ::testing::TestWithParam<CentreCase>
{
};

// A band-pass of the state-variable kind peaks at Q at its centre; Q rises
// with the formant frequency, and the low band is held back below 750 Hz.
TEST_P (ResonatorCentre, GainAtTheBandCentreIsQTimesItsWeight)
{
    const auto c = GetParam();
    ResonatorEffect::Settings s;
    s.lowGain = c.band == 0 ? c.bandGain : 0.0;
    s.midGain = c.band == 1 ? c.bandGain : 0.0;
    s.highGain = c.band == 2 ? c.bandGain : 0.0;
    s.dryWet = 1.0;
    s.pattern = c.pattern;

    const auto in = sineWave (c.centreHz, kRate, 24000);
    const auto out = resonate (s, in);
    EXPECT_NEAR (rms (out, 12000) / rms (in, 12000), c.expected, c.expected * 0.005);

    // Half an octave off the centre it is well down.
    const auto offIn = sineWave (c.centreHz * 1.41421356, kRate, 24000);
    EXPECT_LT (rms (resonate (s, offIn), 12000) / rms (offIn, 12000), c.expected * 0.6);
}

INSTANTIATE_TEST_SUITE_P (Bands, ResonatorCentre,
                          ::testing::Values (CentreCase { 0.0, 0, 250.0, 1.0, 2.0535714 * 0.4 },
                                             CentreCase { 10.0, 0, 500.0, 1.0, 2.3214286 * 0.7 },
                                             CentreCase { 3.0, 0, 750.0, 1.0, 2.5892857 },
                                             CentreCase { 3.0, 1, 1450.0, 1.0, 3.3392857 },
                                             CentreCase { 8.0, 1, 750.0, 1.0, 2.5892857 },
                                             CentreCase { 12.0, 1, 1100.0, 2.0, 2.9642857 * 2.0 },
                                             CentreCase { 0.0, 2, 3000.0, 1.0, 5.0 },
                                             CentreCase { 8.0, 2, 2300.0, 0.5, 4.25 * 0.5 }));

// Only whole patterns exist: RE PAT is truncated toward zero and held to 0..12.
// The truncated setting sounds exactly like its whole pattern and unlike the
// neighbouring one.
TEST (Resonator, PatternIsTruncatedToAWholeRow)
{
    const struct
    {
        double setting;
        double whole;
        double neighbour;
    } cases[] = { { 3.9, 3.0, 4.0 }, { 0.5, 0.0, 1.0 }, { 12.0, 12.0, 11.0 }, { 11.999, 11.0, 12.0 },
                  { 13.5, 12.0, 11.0 }, { -0.7, 0.0, 1.0 } };

    const auto in = noise (9600, 0.5);
    const auto render = [&] (double pattern)
    {
        ResonatorEffect::Settings s;
        s.dryWet = 0.8;
        s.pattern = pattern;
        return resonate (s, in);
    };

    for (const auto& c : cases)
    {
        const auto out = render (c.setting);
        EXPECT_EQ (out, render (c.whole)) << c.setting;
        EXPECT_NE (out, render (c.neighbour)) << c.setting;
    }
}

// A retune at every control update keeps the ringing going: the bands are
// not cleared by a reload, only by prepare.
TEST (Resonator, ReloadDoesNotClearTheRinging)
{
    ResonatorEffect reso;
    reso.prepare ({ kRate, 8192, 2 });
    ResonatorEffect::Settings s;
    s.dryWet = 1.0;
    s.pattern = 0.0;
    reso.loadParameters (s);
    reso.processSample (1.0);
    for (int i = 0; i < 31; ++i)
        reso.processSample (0.0);

    const auto ringing = [&reso]
    {
        std::vector<double> tail;
        for (int i = 0; i < 96; ++i)
            tail.push_back (reso.processSample (0.0));
        return rms (tail);
    };

    reso.loadParameters (s);
    EXPECT_GT (ringing(), 1.0e-3);

    reso.prepare ({ kRate, 8192, 2 });
    reso.loadParameters (s);
    EXPECT_EQ (ringing(), 0.0);
}
