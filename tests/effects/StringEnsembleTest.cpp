#include "StringEnsembleReferenceModel.h"
#include "effects/StringEnsemble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veltrane;

namespace
{
StringEnsemble makeEnsemble (double sampleRate)
{
    StringEnsemble ensemble;
    ensemble.prepare ({ sampleRate, 8192, 2 });
    ensemble.loadParameters();
    return ensemble;
}

/** One sample through the block entry. */
double processOne (StringEnsemble& ensemble, double x)
{
    ensemble.process (&x, 1);
    return x;
}
} // namespace

// Each tap passes DC at unity, so a constant comes out as the same constant.
TEST (StringEnsemble, PassesDirectCurrentUnchanged)
{
    auto ensemble = makeEnsemble (48000.0);
    double y = 0.0;
    for (int i = 0; i < 24000; ++i)
        y = processOne (ensemble, 0.7);
    EXPECT_NEAR (y, 0.7, 1.0e-9);
}

// No dry path: an impulse comes out about 15 ms later (the three taps swing
// between 14.48 and 15.52 ms), spread a little by the taps and their
// low-passes, at any sample rate.
TEST (StringEnsemble, DelaysAnImpulseByAboutFifteenMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto ensemble = makeEnsemble (rate);
        const int n = (int) (rate * 0.05);
        double weighted = 0.0, total = 0.0, early = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double y = processOne (ensemble, i == 0 ? 1.0 : 0.0);
            if (i < (int) (rate * 0.0135))
                early = std::max (early, std::abs (y));
            weighted += y * y * i;
            total += y * y;
        }
        EXPECT_LT (early, 1.0e-6) << rate;
        EXPECT_NEAR (1000.0 * weighted / total / rate, 15.0, 0.5) << rate;
    }
}

// The block entry gives the reference model's samples to the last bit, for
// blocks of one sample up to several of its own internal blocks, and the two
// can take turns on one ensemble without a seam.
TEST (StringEnsemble, BlocksGiveTheSameBitsAsSingleSamples)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto single = makeEnsemble (rate);
        auto blocked = makeEnsemble (rate);
        std::vector<double> x (1000);
        int at = 0;
        for (const int n : { 1, 7, 256, 257, 1000, 3, 512 })
        {
            for (int j = 0; j < n; ++j)
                x[(size_t) j] = std::sin (0.013 * (at + j)) + 0.25 * std::sin (0.71 * (at + j));
            std::vector<double> expected (x.begin(), x.begin() + n);
            for (auto& v : expected)
                v = StringEnsembleReferenceModel::processSample (single, v);
            blocked.process (x.data(), n);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ (x[(size_t) j], expected[(size_t) j]) << rate << " Hz, block " << n << ", sample " << j;
            at += n;
            // One sample through the model on each ensemble between blocks.
            ASSERT_EQ (StringEnsembleReferenceModel::processSample (single, 0.5),
                       StringEnsembleReferenceModel::processSample (blocked, 0.5));
        }
    }
}
