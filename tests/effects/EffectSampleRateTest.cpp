// Every effect sounds the same at every sample rate a host may choose.
//
// Each effect, set where its filters and lines reach highest, takes the same
// chord of sines at the ends of the rates we accept, and its steady output is
// held against the same chord at 48 kHz: finite, no runaway, at the same
// level. A filter tuned past half the sample rate (a 4.5 kHz low-pass at
// 8 kHz) turns its pole outward and howls here, whatever it is fed.

#include "EffectProbes.h"
#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/OutputLimiter.h"
#include "effects/PhaserEffect.h"
#include "effects/ResonatorEffect.h"
#include "effects/StringEnsemble.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kReferenceRate = 48000.0;
constexpr double kSeconds = 1.5;
// The delay's echoes and the feedback paths build up first; the rest is compared.
constexpr double kSettledSeconds = 0.5;
// The bilinear designs squeeze the band together towards the top of a low rate
// (the brightest formants lose about 2.3 dB of this chord at 8 kHz); a runaway
// filter moves the level by orders of magnitude.
constexpr double kLevelToleranceDb = 3.0;

/** An effect prepared at a rate: processes n samples of both sides in place. */
using BlockProcess = std::function<void (double* left, double* right, int n)>;

juce::dsp::ProcessSpec specAt (double rate) { return { rate, 8192, 2 }; }

/** Runs a stereo effect with a per-sample process (l, r) over blocks. */
template <typename Effect>
BlockProcess perSample (std::shared_ptr<Effect> effect)
{
    return [effect] (double* l, double* r, int n) {
        for (int i = 0; i < n; ++i)
            effect->process (l[i], r[i]);
    };
}

BlockProcess phaser (double rate)
{
    auto effect = std::make_shared<PhaserEffect>();
    effect->prepare (specAt (rate));
    PhaserEffect::Settings s;
    s.color = 1.0;   // the widest sweep, to 6 kHz...
    s.stages = 8.0;
    s.spread = 2.0;  // ...and every other stage twice as high
    s.frequency = 2.0;
    s.wet = 1.0;
    effect->loadParameters (s);
    return [effect] (double* l, double* r, int n) { effect->processBlock (l, r, n); };
}

BlockProcess flanger (double rate, double feedback, double color)
{
    auto effect = std::make_shared<FlangerEffect>();
    effect->prepare (specAt (rate));
    FlangerEffect::Settings s;
    s.lfoFrequency = 2.0;
    s.color = color;
    s.feedback = feedback;
    s.wet = 1.0;
    effect->loadParameters (s);
    return perSample (effect);
}

BlockProcess chorus (double rate)
{
    auto effect = std::make_shared<ChorusEffect>();
    effect->prepare (specAt (rate));
    ChorusEffect::Settings s;
    s.lfoFrequency = 2.0;
    s.depth = 1.0;
    s.wet = 1.0;
    effect->loadParameters (s, false);
    return perSample (effect);
}

BlockProcess resonator (double rate, double pattern)
{
    auto effect = std::make_shared<ResonatorEffect>();
    effect->prepare (specAt (rate));
    ResonatorEffect::Settings s;
    s.dryWet = 1.0;
    s.pattern = pattern;
    effect->loadParameters (s);
    return [effect] (double* l, double* r, int n) {
        for (int i = 0; i < n; ++i)
            r[i] = l[i] = effect->processSample (l[i]);
    };
}

BlockProcess delay (double rate)
{
    auto effect = std::make_shared<DelayEffect>();
    effect->prepare (specAt (rate));
    DelayEffect::Settings s;
    s.time = 120.0;
    s.feedback = 0.95;
    s.mix = 1.0;
    s.stereo = false;
    s.flutter = 1.0;
    effect->loadParameters (s, false, 120.0);
    return perSample (effect);
}

BlockProcess ensemble (double rate)
{
    auto effect = std::make_shared<StringEnsemble>();
    effect->prepare (specAt (rate));
    effect->loadParameters();
    return [effect] (double* l, double* r, int n) {
        effect->process (l, n);
        std::copy (l, l + n, r);
    };
}

/** The output stage's limiter as the processor sets it, driven 12 dB into its wall. */
BlockProcess limiter (double rate)
{
    auto effect = std::make_shared<OutputLimiter>();
    effect->prepare (specAt (rate));
    effect->setThreshold ((double) -0.3f);
    effect->setRelease (50.0);
    return [effect] (double* l, double* r, int n) {
        for (int i = 0; i < n; ++i)
        {
            l[i] *= 4.0;
            r[i] *= 4.0;
        }
        double* channels[] = { l, r };
        juce::dsp::AudioBlock<double> block (channels, 2, (size_t) n);
        effect->process (juce::dsp::ProcessContextReplacing<double> (block));
    };
}

/** The same chord in time at any rate: A3 and three partials, all well inside the band of 8 kHz. */
std::vector<double> chord (double rate)
{
    const int n = (int) (kSeconds * rate);
    std::vector<double> x ((size_t) n, 0.0);
    for (const auto& [hz, amplitude] : { std::pair { 220.0, 0.3 }, { 660.0, 0.15 }, { 1500.0, 0.1 }, { 2500.0, 0.05 } })
    {
        const auto partial = sineWave (hz, rate, n, amplitude);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += partial[i];
    }
    return x;
}

struct Output
{
    std::vector<double> left, right;
};

Output run (const BlockProcess& process, double rate)
{
    Output out { chord (rate), {} };
    out.right = out.left;
    constexpr int kBlock = 256;
    for (size_t start = 0; start < out.left.size(); start += kBlock)
        process (out.left.data() + start, out.right.data() + start, (int) std::min ((size_t) kBlock, out.left.size() - start));
    return out;
}

struct EffectCase
{
    const char* name;
    std::function<BlockProcess (double rate)> build;

    friend std::ostream& operator<< (std::ostream& os, const EffectCase& c) { return os << c.name; }
};

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

class EffectAtEveryRate : public ::testing::TestWithParam<std::tuple<EffectCase, double>>
{
};

TEST_P (EffectAtEveryRate, KeepsItsLevelAt48kHz)
{
    const auto& [c, rate] = GetParam();
    const auto out = run (c.build (rate), rate);
    const auto reference = run (c.build (kReferenceRate), kReferenceRate);

    for (const auto* side : { &out.left, &out.right })
        for (size_t i = 0; i < side->size(); ++i)
            ASSERT_TRUE (std::isfinite ((*side)[i])) << c.name << " at " << rate << " Hz, sample " << i;

    const auto settled = [] (const std::vector<double>& x, double r) { return rms (x, (size_t) (kSettledSeconds * r)); };
    for (const auto side : { &Output::left, &Output::right })
    {
        const double level = settled (out.*side, rate);
        const double expected = settled (reference.*side, kReferenceRate);
        ASSERT_GT (expected, 0.01) << c.name;
        EXPECT_NEAR (decibels (level / expected), 0.0, kLevelToleranceDb)
            << c.name << " at " << rate << " Hz: " << level << " against " << expected;
        EXPECT_LE (peak (out.*side), std::max (1.0, 2.0 * peak (reference.*side))) << c.name << " at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Effects, EffectAtEveryRate,
    ::testing::Combine (::testing::Values (EffectCase { "phaserWidestSweep", phaser },
                                           EffectCase { "flangerPositiveFeedback", [] (double r) { return flanger (r, 0.9, 0.8); } },
                                           EffectCase { "flangerNegativeFeedback", [] (double r) { return flanger (r, -0.9, 0.1); } },
                                           EffectCase { "chorusDeepest", chorus },
                                           EffectCase { "resoBrightest", [] (double r) { return resonator (r, 0.0); } },
                                           EffectCase { "resoDefault", [] (double r) { return resonator (r, 3.0); } },
                                           EffectCase { "delayLongFeedback", delay },
                                           EffectCase { "stringEnsemble", ensemble },
                                           EffectCase { "outputLimiter", limiter }),
                        ::testing::Values (8000.0, 11025.0, 22050.0, 384000.0)),
    [] (const auto& info) {
        return std::string (std::get<0> (info.param).name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });
