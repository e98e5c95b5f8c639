#pragma once

#include "effects/Biquad.h"
#include "effects/SweptLines.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
/** The DELAY effect: a stereo echo up to 4.8 s with a gliding time, a slow
    flutter, a band-limited soft-saturating feedback path, mono and ping-pong
    modes and optional tempo sync. */
class DelayEffect
{
public:
    /** The DELAY parameters: switches decided, the rest as the snapshot holds them. */
    struct Settings
    {
        double time = 400.0;      // DelayTime (ms)
        double feedback = 0.5;    // DelayFeedBack
        double mix = 0.0;         // DelayMixAmount
        bool stereo = true;       // DelayStereo: ping-pong, else mono
        double timeSynced = 2.0;  // DelayTimeSynced (division index)
        double flutter = 0.0;     // DelayFlutter
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** sync and bpm are the engine's delaySync flag and hostBpm. */
    void loadParameters (const Settings& s, bool sync, double bpm) noexcept;
    /** n samples of both sides in place: the flutter, the glide and the read
        times of a block first, then the echoes. */
    void processBlock (double* left, double* right, int n) noexcept;
    void process (double& left, double& right) noexcept { processBlock (&left, &right, 1); }

    /** Silent lines, filters and feedback memories: silence in gives silence out. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to a delay at rest: the flutter, the time
        glide and the lines move on. */
    void skipSilence (int n) noexcept;
    /** The same, with the flutter's steps left to the group. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept;

    /** Soft saturation of the feedback path; a non-finite result becomes 0. */
    static double saturate (double x) noexcept
    {
        const double c = juce::jlimit (-1.25, 1.25, x);
        const double y = c - 0.213 * c * c * c;
        return std::isfinite (y) ? y : 0.0;
    }

    double getTargetTimeMs() const noexcept { return targetTimeMs; }

private:
    // The echo lines; their LFO is the flutter.
    SweptLines lines;
    Biquad lowpassL, lowpassR, highpassL, highpassR;
    double sampleRate = 48000.0;
    double feedbackL = 0.0, feedbackR = 0.0;
    double smoothedTimeMs = 400.0;
    double targetTimeMs = 400.0;
    double feedback = 0.5;
    double mix = 0.0;
    double flutter = 0.5;
    bool stereo = true;
    // One block's read times, in samples, by side.
    double timesL[SweptLines::kMaxBlock] {}, timesR[SweptLines::kMaxBlock] {};
};
} // namespace veltrane
