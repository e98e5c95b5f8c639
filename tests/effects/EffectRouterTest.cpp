#include "EffectRouterReferenceModel.h"
#include "effects/EffectRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace veltrane;

namespace
{
using Pair = EffectRouter::Pair;

EffectRouter makeRouter (const EffectRouter::Settings& settings)
{
    EffectRouter router;
    router.prepare ({ 48000.0, 8192, 2 });
    router.loadParameters (settings);
    return router;
}

std::uint64_t bitsOf (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

/** One sample through the router's block entry. */
StereoSample play (EffectRouter& router, const SectionSignals& s)
{
    const double bass = s.bass, brass = s.brass, pianos = s.pianos, strings = s.strings;
    StereoSample out;
    router.processBlock ({ &bass, &brass, &pianos, &strings }, &out.left, &out.right, 1);
    return out;
}
} // namespace

// The first effect switch that is on (Phasing, Flanger, Chorus) picks the
// bus, Delay picks its odd pair; STRINGS never joins the chorus buses (its
// Chorus switch is its own insert).
TEST (EffectRouter, RoutingTable)
{
    enum Switches : int { none = 0, phasing = 1, flanger = 2, chorus = 4, delay = 8 };
    struct Case
    {
        Bus bus;
        int on; // Switches
        int expectedPair;
    };
    const Case cases[] = {
        { Bus::bass, none, Pair::dryOut },
        { Bus::bass, delay, Pair::dryDelay },
        { Bus::brass, phasing, Pair::phaserOut },
        { Bus::brass, phasing | delay, Pair::phaserDelay },
        { Bus::pianos, flanger, Pair::flangerOut },
        { Bus::pianos, flanger | chorus | delay, Pair::flangerDelay },
        { Bus::bass, chorus, Pair::chorusOut },
        { Bus::brass, chorus | delay, Pair::chorusDelay },
        { Bus::pianos, phasing | flanger | chorus, Pair::phaserOut },
        { Bus::strings, chorus, Pair::dryOut },
        { Bus::strings, chorus | delay, Pair::dryDelay },
        { Bus::strings, phasing | chorus, Pair::phaserOut },
        { Bus::strings, flanger | chorus | delay, Pair::flangerDelay },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EffectRouter::Settings settings;
        auto& sw = settings.switches[(size_t) cases[i].bus];
        sw.phasing = (cases[i].on & phasing) != 0;
        sw.flanger = (cases[i].on & flanger) != 0;
        sw.chorus = (cases[i].on & chorus) != 0;
        sw.delay = (cases[i].on & delay) != 0;
        const auto router = makeRouter (settings);
        EXPECT_EQ (router.pairOf (cases[i].bus), cases[i].expectedPair) << "case " << i;
    }
}

// With every switch off the four sections meet on the dry pair, and both
// outputs are exactly tanh of their sum.
TEST (EffectRouter, AllSwitchesOffGivesTanhOfTheSum)
{
    auto router = makeRouter ({});
    juce::Random random (3);
    for (int i = 0; i < 1000; ++i)
    {
        SectionSignals s;
        s.bass = random.nextDouble() * 2.0 - 1.0;
        s.brass = random.nextDouble() * 2.0 - 1.0;
        s.pianos = random.nextDouble() * 2.0 - 1.0;
        s.strings = random.nextDouble() * 2.0 - 1.0;
        const auto out = play (router, s);
        const double expected = math::tanh (s.bass + s.brass + s.pianos + s.strings);
        ASSERT_EQ (out.left, expected);
        ASSERT_EQ (out.right, expected);
    }
}

// Sections sharing a pair share one effect instance: BASS and BRASS both on
// the phaser sound exactly like their sum played alone into it.
TEST (EffectRouter, SectionsOnOnePairShareTheEffect)
{
    EffectRouter::Settings both, one;
    both.switches[(size_t) Bus::bass].phasing = true;
    both.switches[(size_t) Bus::brass].phasing = true;
    one.switches[(size_t) Bus::bass].phasing = true;
    auto shared = makeRouter (both);
    auto single = makeRouter (one);
    for (int i = 0; i < 4800; ++i)
    {
        const double a = std::sin (i * 0.01), b = 0.5 * std::sin (i * 0.037);
        SectionSignals pair, sum;
        pair.bass = a;
        pair.brass = b;
        sum.bass = a + b;
        const auto x = play (shared, pair);
        const auto y = play (single, sum);
        ASSERT_EQ (x.left, y.left) << i;
        ASSERT_EQ (x.right, y.right) << i;
    }
}

// Whatever the effects and their feedback do, tanh bounds every channel.
TEST (EffectRouter, OutputIsBoundedWithEveryBusInUse)
{
    EffectRouter::Settings settings;
    settings.switches[(size_t) Bus::bass].phasing = true;
    settings.switches[(size_t) Bus::bass].delay = true;
    settings.switches[(size_t) Bus::brass].flanger = true;
    settings.switches[(size_t) Bus::brass].delay = true;
    settings.switches[(size_t) Bus::pianos].chorus = true;
    settings.flanger.feedback = 0.95;
    settings.delay.feedback = 0.95;
    settings.delay.mix = 1.0;
    settings.phaser.color = 1.0;
    auto router = makeRouter (settings);

    juce::Random random (11);
    for (int i = 0; i < 48000; ++i)
    {
        SectionSignals s;
        s.bass = (random.nextDouble() * 2.0 - 1.0) * 1.0e3;
        s.brass = (random.nextDouble() * 2.0 - 1.0) * 1.0e3;
        s.pianos = (random.nextDouble() * 2.0 - 1.0) * 10.0;
        s.strings = 5.0;
        const auto out = play (router, s);
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << i;
        ASSERT_LE (std::abs (out.left), 1.0) << i;
        ASSERT_LE (std::abs (out.right), 1.0) << i;
    }
}

// A section on the delay bus reaches the delay; with the last Delay switch
// off the delay's echo stops at once (the delay is frozen, not drained).
TEST (EffectRouter, DelayRunsOnlyWhileASectionFeedsIt)
{
    EffectRouter::Settings settings;
    settings.switches[(size_t) Bus::bass].delay = true;
    settings.delay.mix = 1.0;
    settings.delay.feedback = 0.5;
    settings.delay.time = 20.0;
    auto router = makeRouter (settings);

    SectionSignals burst;
    burst.bass = 0.5;
    for (int i = 0; i < 480; ++i)
        play (router, burst);
    double echo = 0.0;
    for (int i = 0; i < 4800; ++i)
        echo = std::max (echo, std::abs (play (router, {}).left));
    EXPECT_GT (echo, 1.0e-3);

    settings.switches[(size_t) Bus::bass].delay = false;
    router.loadParameters (settings);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (play (router, {}).left, 0.0) << i;
}

// The block entry against the reference model, sample by sample: routings
// that use every bus effect and every delay pair, sections sharing a pair,
// blocks of one sample up to the longest, and silences long enough for
// effects to come to rest and be skipped, to the last bit.
TEST (EffectRouter, BlocksGiveTheReferenceModelsBits)
{
    enum Switches : int { none = 0, phasing = 1, flanger = 2, chorus = 4, delay = 8 };
    const int routings[][kNumBuses] = {
        { phasing | delay, flanger | delay, chorus, none },
        { phasing, phasing, flanger | delay, phasing | delay },
        { delay, chorus | delay, chorus, flanger },
    };
    for (const double color : { 0.0, 0.6 })
        for (size_t r = 0; r < std::size (routings); ++r)
        {
            EffectRouter::Settings settings;
            for (size_t b = 0; b < (size_t) kNumBuses; ++b)
            {
                auto& sw = settings.switches[b];
                sw.phasing = (routings[r][b] & phasing) != 0;
                sw.flanger = (routings[r][b] & flanger) != 0;
                sw.chorus = (routings[r][b] & chorus) != 0;
                sw.delay = (routings[r][b] & delay) != 0;
            }
            settings.phaser.color = color;
            settings.phaser.frequency = 2.5;
            settings.flanger.feedback = 0.7;
            settings.flanger.lfoFrequency = 1.3;
            settings.chorus.lfoFrequency = 0.9;
            settings.chorus.depth = 1.0;
            settings.delay.time = 30.0;
            settings.delay.feedback = 0.6;
            settings.delay.mix = 0.5;
            settings.delay.flutter = 0.5;
            auto blocked = makeRouter (settings);
            auto plain = makeRouter (settings);

            // Each section sounds in bursts of its own, with silence before the first.
            const int total = 24000;
            std::vector<double> in[kNumBuses];
            for (size_t b = 0; b < (size_t) kNumBuses; ++b)
            {
                in[b].resize ((size_t) total);
                for (int i = 0; i < total; ++i)
                {
                    const int phase = (i + 1700 * (int) b) % 9000;
                    // Odd buses fall silent with negative zeros, whose sign the sums must keep as the model does.
                    in[b][(size_t) i] = i >= 500 && phase < 4000 ? 0.4 * std::sin (0.013 * (double) (b + 1) * i) : (b % 2 != 0 ? -0.0 : 0.0);
                }
            }

            std::vector<double> left ((size_t) EffectRouter::kMaxBlock), right ((size_t) EffectRouter::kMaxBlock);
            const int sizes[] = { 1, 7, 256, 100, 33, 256, 255 };
            for (int done = 0, k = 0; done < total; ++k)
            {
                const int n = std::min (sizes[k % 7], total - done);
                const auto at = (size_t) done;
                blocked.processBlock ({ in[0].data() + at, in[1].data() + at, in[2].data() + at, in[3].data() + at },
                                      left.data(), right.data(), n);
                for (int j = 0; j < n; ++j)
                {
                    const auto i = at + (size_t) j;
                    SectionSignals s;
                    s.bass = in[0][i];
                    s.brass = in[1][i];
                    s.pianos = in[2][i];
                    s.strings = in[3][i];
                    const auto expected = EffectRouterReferenceModel::process (plain, s);
                    ASSERT_EQ (bitsOf (left[(size_t) j]), bitsOf (expected.left)) << "routing " << r << ", colour " << color << ", sample " << i;
                    ASSERT_EQ (bitsOf (right[(size_t) j]), bitsOf (expected.right)) << "routing " << r << ", colour " << color << ", sample " << i;
                }
                done += n;
            }
        }
}
