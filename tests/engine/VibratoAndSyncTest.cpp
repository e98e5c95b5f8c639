#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;

/** A host whose play head reports a fixed tempo. */
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (double b) : bpm (b) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

private:
    double bpm;
};

/** Frequency per period (Hz) from the rising zero crossings, with the time of each. */
struct PitchTrack
{
    std::vector<double> time, hz;
};

PitchTrack trackPitch (const std::vector<double>& x, size_t start)
{
    PitchTrack track;
    const auto t = risingZeroCrossings (x, start);
    for (size_t i = 1; i < t.size(); ++i)
    {
        track.time.push_back (0.5 * (t[i] + t[i - 1]) / kRate);
        track.hz.push_back (kRate / (t[i] - t[i - 1]));
    }
    return track;
}

/** Rate of a slow modulation of the pitch track: rising passes through the
    mean, with hysteresis against the small jitter of the period readings. */
double modulationRate (const PitchTrack& track)
{
    double mean = 0.0, lo = 1.0e9, hi = 0.0;
    for (auto f : track.hz)
    {
        mean += f;
        lo = std::min (lo, f);
        hi = std::max (hi, f);
    }
    mean /= (double) track.hz.size();
    const double band = 0.25 * (hi - lo);

    // A rise counts only after the pitch was seen low, so a window that
    // opens high does not begin with a rise of its own.
    std::vector<double> rises;
    bool below = false;
    for (size_t i = 0; i < track.hz.size(); ++i)
    {
        if (below && track.hz[i] > mean + band)
        {
            rises.push_back (track.time[i]);
            below = false;
        }
        else if (! below && track.hz[i] < mean - band)
        {
            below = true;
        }
    }
    if (rises.size() < 2)
        return 0.0;
    return (double) (rises.size() - 1) / (rises.back() - rises.front());
}

/** The BRASS of A4 alone: its wave rises through zero once per period. */
void setUpBrassA4 (ProcessorRig& rig)
{
    rig.set ("rhswBrass", 1.0f);
    rig.set ("vibraSwitch", 1.0f);
    rig.set ("vibraDepth", 1.5f);
}
} // namespace

// DEPTH is the peak deviation in semitones: 1.5 swings A4 between
// 440 * 2^(-1.5/12) and 440 * 2^(1.5/12), a sine in cents.
TEST (Vibrato, DepthSwingsThePitchBySemitones)
{
    EngineRig rig;
    rig.set (Slot::rhswBrass, 1.0);
    rig.set (Slot::vibraSwitch, 1.0);
    rig.set (Slot::vibraDepth, 1.5);
    rig.set (Slot::vibraSpeed, 2.0);
    rig.engine().noteOn (69, 127);
    const auto out = rig.renderLeft ((int) (kRate * 1.5));

    const auto track = trackPitch (out, (size_t) (kRate * 0.2));
    const auto [lo, hi] = std::minmax_element (track.hz.begin(), track.hz.end());
    EXPECT_NEAR (*hi, 440.0 * std::pow (2.0, 1.5 / 12.0), 0.5);
    EXPECT_NEAR (*lo, 440.0 * std::pow (2.0, -1.5 / 12.0), 0.5);
    EXPECT_NEAR (modulationRate (track), 2.0, 0.05);
}

TEST (Vibrato, SwitchedOffLeavesThePitchUntouched)
{
    EngineRig rig;
    rig.set (Slot::rhswBrass, 1.0);
    rig.set (Slot::vibraDepth, 1.5);
    rig.set (Slot::vibraSpeed, 5.0);
    rig.engine().noteOn (69, 127);
    const auto out = rig.renderLeft ((int) kRate);
    EXPECT_EQ (rig.engine().getVibratoRatio(), 1.0);

    const auto track = trackPitch (out, (size_t) (kRate * 0.2));
    const auto [lo, hi] = std::minmax_element (track.hz.begin(), track.hz.end());
    EXPECT_NEAR (*lo, 440.0, 0.05);
    EXPECT_NEAR (*hi, 440.0, 0.05);
}

// The vibrato SYNC switch is a parameter like any other: set by a patch, the
// host or the render tool, it makes the vibrato run one cycle per note
// division of the host's tempo.
TEST (Vibrato, SyncedRateFollowsTheDivisionAndTheHostTempo)
{
    struct Case
    {
        bool sync;
        int division;
        double bpm;
        double expectedHz;
    };
    const Case cases[] = {
        { true, 2, 120.0, 2.0 },  // "1/4" at 120 bpm: 500 ms
        { true, 6, 120.0, 8.0 },  // "1/16"
        { true, 6, 90.0, 6.0 },
        { true, 3, 100.0, 100.0 / 90.0 }, // "1/4D": 900 ms
        { false, 6, 90.0, 3.0 },  // free: the SPEED in Hz
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig (kRate, 512);
        TempoPlayHead head (c.bpm);
        rig.processor().setPlayHead (&head);
        setUpBrassA4 (rig);
        rig.set ("vibraSpeed", 3.0f);
        rig.set ("vibraSpeedSynced", (float) c.division);
        rig.set ("vibraSync", c.sync ? 1.0f : 0.0f);

        const auto out = channel (rig.render ((int) (kRate * 3.0), { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }), 0);
        const auto track = trackPitch (out, (size_t) (kRate * 0.3));
        EXPECT_NEAR (modulationRate (track), c.expectedHz, c.expectedHz * 0.02)
            << (c.sync ? "synced, division " : "free, division ") << c.division << " at " << c.bpm << " bpm";
        rig.processor().setPlayHead (nullptr);
    }
}

// A host tempo that is no tempo (zero, negative, not a number) counts as
// none: synced times run at 120 bpm instead of stalling or poisoning the
// vibrato's phase for good.
TEST (Vibrato, MeaninglessHostTempoCountsAsNone)
{
    for (const double bpm : { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EngineRig rig;
        rig.set (Slot::rhswBrass, 1.0);
        rig.set (Slot::vibraSwitch, 1.0);
        rig.set (Slot::vibraDepth, 1.0);
        rig.set (Slot::vibraSync, 1.0);
        rig.set (Slot::vibraSpeedSynced, 6.0);
        rig.engine().setHostTempo (bpm);
        rig.engine().noteOn (69, 127);
        const auto out = rig.renderLeft (4800);
        EXPECT_EQ (rig.engine().getVibratoRate(), 8.0) << bpm;
        EXPECT_TRUE (std::isfinite (rig.engine().getVibratoRatio())) << bpm;
        EXPECT_GT (rms (out), 1.0e-3) << bpm;
    }
}

// The delay's SYNC switch likewise: with it on, the echo comes one note
// division of the host tempo after the sound; off, after DE TIME.
TEST (DelaySync, EchoTimeFollowsTheDivisionAndTheHostTempo)
{
    struct Case
    {
        bool sync;
        int division;
        double bpm;
        double expectedMs;
    };
    const Case cases[] = {
        { true, 6, 120.0, 125.0 }, // "1/16"
        { true, 4, 100.0, 300.0 }, // "1/8"
        { true, 2, 150.0, 400.0 }, // "1/4"
        { false, 6, 120.0, 200.0 }, // DE TIME
    };
    for (const auto& c : cases)
    {
        ProcessorRig rig (kRate, 256);
        TempoPlayHead head (c.bpm);
        rig.processor().setPlayHead (&head);
        rig.set ("rhswClavichord", 1.0f);
        rig.set ("EffswPianosDelay", 1.0f);
        rig.set ("DelayMixAmount", 1.0f); // the echo alone
        rig.set ("DelayFeedBack", 0.0f);
        rig.set ("DelayTime", 200.0f);
        rig.set ("DelayTimeSynced", (float) c.division);
        rig.set ("DelaySync", c.sync ? 1.0f : 0.0f);

        // Let the delay time glide to its target before anything sounds.
        rig.render ((int) (kRate * 0.5));
        // A short burst: the note, cut off by a panic at the next block.
        auto burst = channel (rig.render (256, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }), 0);
        rig.processor().requestPanic();
        const auto rest = channel (rig.render ((int) (kRate * 0.6)), 0);
        burst.insert (burst.end(), rest.begin(), rest.end());

        const double loudest = peak (burst);
        ASSERT_GT (loudest, 1.0e-3);
        size_t onset = 0;
        while (std::abs (burst[onset]) < 0.05 * loudest)
            ++onset;
        EXPECT_NEAR (1000.0 * (double) onset / kRate, c.expectedMs, 2.0)
            << (c.sync ? "synced, division " : "free, division ") << c.division << " at " << c.bpm << " bpm";
        rig.processor().setPlayHead (nullptr);
    }
}
