#pragma once

#include "effects/Lfo.h"
#include "effects/ModulatedLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace veltrane
{
/** A left and a right modulated line and the one LFO that moves their reads:
    the lines of the chorus, the flanger and the delay.

    The chorus and the flanger read both lines along a sweep from baseMs to
    baseMs + spanMs * depth, the right side running rightOffset radians away
    from the left in stereo. The delay reads at times of its own and takes
    only the LFO's value. Through silence the LFO and both lines move on
    exactly as processing silence would. */
class SweptLines
{
public:
    enum class Side : int { left, right };

    /** Room for the longest sweep of the chorus and the flanger at any sample rate. */
    static constexpr int kSweepLineSamples = 96000;

    /** The delays of one sample, in samples. */
    struct Delays
    {
        double left = 0.0, right = 0.0;
    };

    /** Lines read at times of the owner's own, with no sweep of theirs. */
    SweptLines() noexcept = default;

    /** A sweep from baseMs to baseMs + spanMs * depth, the right side
        rightOffset radians away from the left in stereo. */
    SweptLines (double sweepBaseMs, double sweepSpanMs, double rightOffsetRadians) noexcept
        : baseMs (sweepBaseMs), spanMs (sweepSpanMs), rightOffset (rightOffsetRadians)
    {
    }

    /** Sizes (allocates) and clears both lines and restarts the LFO at the
        spec's rate; its step waits for the next setLfo(). Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec, int maxDelaySamples)
    {
        sampleRate = spec.sampleRate;
        lfo.prepare (spec);
        for (auto& line : lines)
            line.setMaximumDelayInSamples (maxDelaySamples);
    }

    /** The LFO's rate and shape: a sine or a triangle, bent by asymmetry. */
    void setLfo (double rateHz, double asymmetry, bool sine) noexcept
    {
        lfo.setFrequency (rateHz);
        lfo.setAsymmetry (asymmetry);
        useSine = sine;
    }

    /** How far the sweep reaches (depth scales spanMs) and whether the right side runs apart. */
    void setSweep (double newDepth, bool newStereo) noexcept
    {
        depth = newDepth;
        stereo = newStereo;
    }

    bool isStereo() const noexcept { return stereo; }

    /** One sample of the LFO, for a sweep that runs on while nothing is read. */
    void advanceLfo() noexcept { lfo.advanceLfo(); }

    /** The LFO's shape at its phase plus offset, in [-1, 1]. */
    double lfoValue (double offset) const noexcept { return useSine ? lfo.sine (offset) : lfo.triangle (offset); }

    /** Moves the sweep one sample on: both sides' delays of this sample. */
    Delays nextDelays() noexcept
    {
        lfo.advanceLfo();
        const double mL = lfoValue (0.0);
        const double mR = stereo ? lfoValue (rightOffset) : mL;
        return { delayFor (mL), delayFor (mR) };
    }

    /** nextDelays() of a mono instance, whose right side is never read. */
    double nextMonoDelay() noexcept
    {
        lfo.advanceLfo();
        return delayFor (lfoValue (0.0));
    }

    /** Writes x, then reads delaySamples behind it (the chorus and the flanger). */
    double pushAndRead (Side side, double x, double delaySamples) noexcept
    {
        auto& line = lines[(size_t) side];
        line.pushSample (x);
        return line.popSample (delaySamples);
    }

    /** Reads delaySamples behind the last sample written, then writes x (the delay). */
    double readAndPush (Side side, double delaySamples, double x) noexcept
    {
        auto& line = lines[(size_t) side];
        const double y = line.popSample (delaySamples);
        line.pushSample (x);
        return y;
    }

    /** Both lines silent as far back as the sweep reads, plus the four interpolation neighbours. */
    bool holdSilenceAlongTheSweep() const noexcept
    {
        const double reach = (spanMs * std::abs (depth) + baseMs) * sampleRate / 1000.0 + 4.0;
        return lines[0].holdsOnlyZerosFor (reach) && lines[1].holdsOnlyZerosFor (reach);
    }

    /** Both lines silent all the way back. */
    bool holdOnlySilence() const noexcept { return lines[0].holdsOnlyZeros() && lines[1].holdsOnlyZeros(); }

    /** What n samples of silence do to lines at rest: the LFO and the lines move on. */
    void skipSilence (int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            lfo.advanceLfo();
        for (auto& line : lines)
            line.skipZeros (n);
    }

private:
    double delayFor (double m) const noexcept
    {
        return ((m * 0.5 + 0.5) * spanMs * depth + baseMs) * sampleRate / 1000.0;
    }

    std::array<ModulatedLine, 2> lines;
    Lfo lfo;
    double baseMs = 0.0, spanMs = 0.0, rightOffset = 0.0;
    double sampleRate = 48000.0;
    double depth = 0.0;
    bool useSine = false;
    bool stereo = true;
};

/** The dry/wet crossfade of the effects on these lines: amount 0 is all dry, 1 all wet. */
inline double crossfade (double dry, double wet, double amount) noexcept
{
    return (1.0 - amount) * dry + amount * wet;
}
} // namespace veltrane
