#include "EffectProbes.h"
#include "effects/DelayEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
// Long enough for the one-pole glide (1000-sample time constant) to settle
// on any target from the 400 ms it starts at.
constexpr int kGlideSettle = 60000;

DelayEffect::Settings echoes (double timeMs, double feedback = 0.0, bool pingPong = false)
{
    DelayEffect::Settings s;
    s.time = timeMs;
    s.feedback = feedback;
    s.mix = 1.0;
    s.stereo = pingPong;
    s.timeSynced = 2.0;
    s.flutter = 0.0;
    return s;
}

struct Stereo
{
    std::vector<double> left, right;
};

Stereo run (DelayEffect& delay, const std::vector<double>& inL, const std::vector<double>& inR)
{
    Stereo out;
    for (size_t i = 0; i < inL.size(); ++i)
    {
        double l = inL[i], r = inR[i];
        delay.process (l, r);
        out.left.push_back (l);
        out.right.push_back (r);
    }
    return out;
}

std::vector<double> impulseAt (size_t n, size_t length, double value = 1.0)
{
    std::vector<double> x (length, 0.0);
    x[n] = value;
    return x;
}

void settle (DelayEffect& delay, int numSamples = kGlideSettle)
{
    const std::vector<double> silence ((size_t) numSamples, 0.0);
    run (delay, silence, silence);
}

/** Renders the engine in 512-sample slices, as the processor would. */
Stereo renderEngine (EngineRig& rig, int numSamples)
{
    Stereo out;
    std::vector<double> l, r;
    for (int done = 0; done < numSamples; done += 512)
    {
        rig.render (std::min (512, numSamples - done), l, r);
        out.left.insert (out.left.end(), l.begin(), l.end());
        out.right.insert (out.right.end(), r.begin(), r.end());
    }
    return out;
}

/** An engine with only the BASS section playing, routed dry into the delay. */
void setUpBassIntoDelay (EngineRig& rig)
{
    rig.set ("swBassOn", 1.0);
    rig.set ("EffswBassDelay", 1.0);
    rig.set ("DelayMixAmount", 1.0);
    rig.set ("DelayFeedBack", 0.0);
    rig.set ("DelayFlutter", 0.0);
    rig.set ("DelayStereo", 0.0);
}
} // namespace

struct EchoTimeCase
{
    double time;
    bool sync;
    double bpm;
    double division;
    double expectedMs;

    friend std::ostream& operator<< (std::ostream& os, const EchoTimeCase& c)
    {
        return os << (c.sync ? "synced, division " : "free, ") << (c.sync ? c.division : c.time) << " at " << c.bpm
                  << " bpm -> " << c.expectedMs << " ms";
    }
};

class DelayEchoTime : public ::testing::TestWithParam<EchoTimeCase>
{
};

// The echo of a click comes back exactly DE TIME later (or the note value at
// the tempo when synced), held to 10 ms .. 4.8 s.
TEST_P (DelayEchoTime, EchoArrivesAtTheAskedTime)
{
    const auto c = GetParam();
    DelayEffect delay;
    delay.prepare ({ kRate, 8192, 2 });
    auto s = echoes (c.time);
    s.timeSynced = c.division;
    delay.loadParameters (s, c.sync, c.bpm);
    settle (delay);

    const auto expectedSamples = (int) std::lround (c.expectedMs * kRate / 1000.0);
    const auto click = impulseAt (100, (size_t) expectedSamples + 2000);
    const auto out = run (delay, click, click);
    EXPECT_EQ (onset (out.left, 1.0e-6) - 100, expectedSamples);
    EXPECT_EQ (onset (out.right, 1.0e-6) - 100, expectedSamples);
}

INSTANTIATE_TEST_SUITE_P (Times, DelayEchoTime,
                          ::testing::Values (EchoTimeCase { 250.0, false, 120.0, 2.0, 250.0 },
                                             EchoTimeCase { 1500.0, false, 120.0, 2.0, 1500.0 },
                                             EchoTimeCase { 5.0, false, 120.0, 2.0, 10.0 },
                                             EchoTimeCase { 9000.0, false, 120.0, 2.0, 4800.0 },
                                             EchoTimeCase { 250.0, true, 40.0, 0.0, 4800.0 },        // "1/1" = 6 s, held
                                             EchoTimeCase { 250.0, true, 300.0, 6.0, 50.0 },         // "1/16"
                                             EchoTimeCase { 250.0, true, 120.0, 9.0, 125.0 },        // past the list: "1/16"
                                             EchoTimeCase { 250.0, true, 120.0, -1.0, 2000.0 }));    // before it: "1/1"

struct SyncCase
{
    double sync;
    double time;
    double division;
    double bpm;
    double expectedMs;

    friend std::ostream& operator<< (std::ostream& os, const SyncCase& c)
    {
        return os << "sync " << c.sync << ", division " << c.division << " at " << c.bpm << " bpm -> " << c.expectedMs << " ms";
    }
};

class DelaySyncThroughEngine : public ::testing::TestWithParam<SyncCase>
{
};

// DE SYNC on the panel (the parameter itself, as a patch or the host may set
// it) switches the echo from DE TIME to the note value at the host tempo.
TEST_P (DelaySyncThroughEngine, EchoOfANoteFollowsTheSyncSwitch)
{
    const auto c = GetParam();
    const auto play = [&c] (double mix)
    {
        EngineRig rig;
        setUpBassIntoDelay (rig);
        rig.set ("DelayMixAmount", mix);
        rig.set ("DelaySync", c.sync);
        rig.set ("DelayTime", c.time);
        rig.set ("DelayTimeSynced", c.division);
        rig.engine().setHostTempo (c.bpm);
        renderEngine (rig, 32768); // the delay glides onto its time while the bus is silent
        rig.engine().noteOn (45, 127);
        auto out = renderEngine (rig, 4096);
        rig.engine().noteOff (45);
        const auto rest = renderEngine (rig, (int) (c.expectedMs * 48.0) + 4096);
        out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
        return out.left;
    };

    const auto dry = play (0.0);
    const auto wet = play (1.0);
    ASSERT_GT (peak (dry), 0.01);
    ASSERT_GT (peak (wet), 0.001);
    const int lag = onset (wet, 1.0e-12) - onset (dry, 1.0e-12);
    EXPECT_NEAR (lag, c.expectedMs * 48.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Tempi, DelaySyncThroughEngine,
                          ::testing::Values (SyncCase { 0.0, 250.0, 2.0, 120.0, 250.0 },
                                             SyncCase { 1.0, 250.0, 2.0, 120.0, 500.0 },   // "1/4"
                                             SyncCase { 1.0, 250.0, 3.0, 100.0, 900.0 },   // "1/4D"
                                             SyncCase { 1.0, 250.0, 4.0, 150.0, 200.0 },   // "1/8"
                                             SyncCase { 1.0, 250.0, 5.0, 90.0, 500.0 },    // "1/8D"
                                             SyncCase { 1.0, 250.0, 1.0, 200.0, 600.0 })); // "1/2"

// The host's tempo moves while no control does: the synced echo follows it
// all the same, though the parameters gave the engine nothing new to load.
TEST (Delay, ASyncedEchoFollowsATempoChangeAlone)
{
    const auto lagAt = [] (bool changeTempo, double mix)
    {
        EngineRig rig;
        setUpBassIntoDelay (rig);
        rig.set ("DelayMixAmount", mix);
        rig.set ("DelaySync", 1.0);
        rig.set ("DelayTimeSynced", 2.0); // "1/4"
        rig.engine().setHostTempo (120.0);
        renderEngine (rig, 32768);
        if (changeTempo)
            rig.engine().setHostTempo (60.0);
        renderEngine (rig, 32768); // the glide onto the new time, in silence
        rig.engine().noteOn (45, 127);
        auto out = renderEngine (rig, 4096);
        rig.engine().noteOff (45);
        const auto rest = renderEngine (rig, 48000 + 4096);
        out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
        return out.left;
    };
    for (const bool change : { false, true })
    {
        const int lag = onset (lagAt (change, 1.0), 1.0e-12) - onset (lagAt (change, 0.0), 1.0e-12);
        EXPECT_NEAR (lag, (change ? 1000.0 : 500.0) * 48.0, 1.0) << (change ? "at 60 bpm" : "at 120 bpm");
    }
}

// A host that reports a tempo that is not a number leaves the echo where it was.
TEST (Delay, UnusableTempoKeepsTheLastTime)
{
    DelayEffect delay;
    delay.prepare ({ kRate, 8192, 2 });
    delay.loadParameters (echoes (300.0), false, 120.0);
    settle (delay);
    delay.loadParameters (echoes (300.0), true, std::numeric_limits<double>::quiet_NaN());
    settle (delay, 2000);

    const auto click = impulseAt (0, 16000);
    EXPECT_EQ (onset (run (delay, click, click).left, 1.0e-6), 14400);
}

// Ping-pong: the left input enters the left line only, and each line feeds
// the other, so the echoes alternate left, right, left.
TEST (Delay, PingPongAlternatesSides)
{
    DelayEffect delay;
    delay.prepare ({ kRate, 8192, 2 });
    delay.loadParameters (echoes (100.0, 0.8, true), false, 120.0);
    settle (delay);

    constexpr size_t d = 4800; // 100 ms; every pass round the loop adds one sample
    const auto click = impulseAt (0, 4 * d);
    const auto out = run (delay, click, std::vector<double> (click.size(), 0.0));

    double previous = 1.0;
    for (size_t k = 1; k <= 3; ++k)
    {
        const size_t start = k * d + (k - 1) - 2, end = start + 2000;
        const bool onLeft = k % 2 == 1;
        const double here = peak (onLeft ? out.left : out.right, start, end);
        const double there = peak (onLeft ? out.right : out.left, start, end);
        EXPECT_GT (here, 1.0e-3) << "echo " << k;
        EXPECT_LT (there, here * 1.0e-6) << "echo " << k;
        EXPECT_LT (here, previous) << "echo " << k;
        previous = here;
    }
}

// In ping-pong mode the right input never enters the lines: no echo at all,
// only its dry part on the right.
TEST (Delay, PingPongIgnoresTheRightInput)
{
    DelayEffect delay;
    delay.prepare ({ kRate, 8192, 2 });
    auto s = echoes (100.0, 0.9, true);
    s.mix = 0.4;
    s.flutter = 1.0;
    delay.loadParameters (s, false, 120.0);

    const auto in = noise (20000, 0.8);
    const auto out = run (delay, std::vector<double> (in.size(), 0.0), in);
    EXPECT_EQ (peak (out.left), 0.0);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out.right[i], (1.0 - 0.4) * in[i]) << i;
}

// Mono mode sums the inputs into both lines with the same time (flutter
// included), so both wet outputs are equal; the dry part keeps each side.
TEST (Delay, MonoModeGivesEqualWetOutputs)
{
    for (const double mix : { 1.0, 0.5 })
    {
        DelayEffect delay;
        delay.prepare ({ kRate, 8192, 2 });
        auto s = echoes (20.0, 0.7, false);
        s.mix = mix;
        s.flutter = 1.0;
        delay.loadParameters (s, false, 120.0);

        const auto inL = noise (12000, 0.8, 7), inR = noise (12000, 0.3, 99);
        const auto out = run (delay, inL, inR);
        ASSERT_GT (rms (out.left, 2000), 0.05);
        for (size_t i = 0; i < inL.size(); ++i)
            ASSERT_NEAR (out.left[i] - out.right[i], (1.0 - mix) * (inL[i] - inR[i]), 1.0e-12) << i;
    }
}

// Taking the last section off the delay stops the tail at once and freezes
// it; putting one back resumes where it stopped.
TEST (Delay, TailFreezesWhenTheLastSwitchGoesOffAndResumes)
{
    // Echoes longer than the note's release, so a loud one is still to come
    // once the voice has gone quiet and only the delay can sound.
    const auto setUp = [] (EngineRig& rig)
    {
        rig.set ("rhswCello", 1.0);
        rig.set ("EffswStringsDelay", 1.0);
        rig.set ("DelayMixAmount", 1.0);
        rig.set ("DelayFeedBack", 0.9);
        rig.set ("DelayTime", 1400.0);
        rig.set ("DelayFlutter", 0.6);
        rig.set ("DelayStereo", 1.0);
    };
    EngineRig paused, straight;
    int releaseSlices = 0;
    for (auto* rig : { &straight, &paused })
    {
        setUp (*rig);
        rig->engine().noteOn (69, 127);
        renderEngine (*rig, 24000);
        rig->engine().noteOff (69);
        if (rig == &straight)
            while (rig->engine().countActiveVoices() > 0 && releaseSlices < 1000)
            {
                renderEngine (*rig, 512);
                ++releaseSlices;
            }
        else
            renderEngine (*rig, 512 * releaseSlices);
        ASSERT_EQ (rig->engine().countActiveVoices(), 0);
    }

    paused.set ("EffswStringsDelay", 0.0);
    const auto gap = renderEngine (paused, 14400);
    EXPECT_LT (peak (gap.left), 1.0e-9); // at most the strings filters' last breath
    EXPECT_LT (peak (gap.right), 1.0e-9);

    paused.set ("EffswStringsDelay", 1.0);
    const auto resumed = renderEngine (paused, 96000);
    const auto reference = renderEngine (straight, 96000);
    EXPECT_GT (rms (reference.left), 1.0e-3);
    EXPECT_GT (rms (reference.right), 1.0e-3);
    double worst = 0.0;
    for (size_t i = 0; i < resumed.left.size(); ++i)
        worst = std::max ({ worst, std::abs (resumed.left[i] - reference.left[i]), std::abs (resumed.right[i] - reference.right[i]) });
    EXPECT_LT (worst, 1.0e-9);
}

// One bad sample costs at most one echo: the loop carries on afterwards.
TEST (Delay, BadSampleDoesNotLockTheLoop)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (const bool stereo : { false, true })
        for (const double b : bad)
        {
            DelayEffect delay;
            delay.prepare ({ kRate, 8192, 2 });
            delay.loadParameters (echoes (50.0, 0.6, stereo), false, 120.0);
            settle (delay);

            // The bad sample, its echo and several of the echo's echoes, then a click.
            auto in = impulseAt (10, 48000, b);
            in[30000] = 0.5;
            const auto out = run (delay, in, in);

            for (size_t i = 11; i < out.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.left[i])) << b << " at " << i;
                ASSERT_TRUE (std::isfinite (out.right[i])) << b << " at " << i;
            }
            // The click's first echo, 50 ms later, and its second, via the feedback.
            EXPECT_GT (peak (out.left, 32400, 33400), 1.0e-3) << b << " stereo " << stereo;
            EXPECT_GT (std::max (peak (out.left, 34800, 35800), peak (out.right, 34800, 35800)), 1.0e-4) << b;
        }

    EXPECT_EQ (DelayEffect::saturate (std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// At the top of the feedback range a loud input cannot run the loop away:
// the saturator holds every wet sample below about 0.834, and once the input
// stops the band-limited loop dies away.
TEST (Delay, FullFeedbackOnALoudInputStaysBounded)
{
    for (const bool stereo : { false, true })
    {
        DelayEffect delay;
        delay.prepare ({ kRate, 8192, 2 });
        auto s = echoes (80.0, 0.95, stereo);
        s.flutter = 1.0;
        delay.loadParameters (s, false, 120.0);

        std::vector<double> in (4 * 48000, 0.0);
        for (size_t i = 0; i < 48000; ++i)
            in[i] = ((i / 100) % 2 == 0 ? 50.0 : -50.0);
        const auto out = run (delay, in, in);

        EXPECT_LE (peak (out.left), 0.8340) << stereo;
        EXPECT_LE (peak (out.right), 0.8340) << stereo;
        EXPECT_GT (peak (out.left, 48000, 52800), 0.5) << stereo; // the loop is driven hard
        EXPECT_LT (rms (out.left, 3 * 48000), 0.05 * rms (out.left, 48000, 2 * 48000)) << stereo;
    }
    EXPECT_LE (std::abs (DelayEffect::saturate (std::numeric_limits<double>::infinity())), 0.8340);
}
