#pragma once

#include "effects/Lfo.h"
#include "effects/ModulatedLine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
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
    exactly as processing silence would.

    The owners work a block at a time: the sweep of the whole block first
    (its sines side by side, then the lines' read plans), then the samples,
    each reading along read j of the plan; the sweep never waits for a
    sample, so this gives the samples of running the two one sample at a
    time. */
class SweptLines
{
public:
    enum class Side : int { left, right };

    /** Room for the longest sweep of the chorus and the flanger at any sample rate. */
    static constexpr int kSweepLineSamples = 96000;
    /** The longest block planned at once. */
    static constexpr int kMaxBlock = ModulatedLine::ReadPlan::kMaxReads;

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

    /** Moves the sweep n samples on (n at most kMaxBlock) and plans both
        sides' reads along it. */
    void planSweep (int n) noexcept
    {
        lfo.advancePhases (phases, n);
        lfoValues (0.0, delays[0], n);
        if (stereo)
            lfoValues (rightOffset, delays[1], n);
        else
            std::copy (delays[0], delays[0] + n, delays[1]);
        for (int side = 0; side < 2; ++side)
        {
            for (int j = 0; j < n; ++j)
                delays[side][j] = delayFor (delays[side][j]);
            lines[(size_t) side].planReads (delays[side], n, plans[side]);
        }
    }

    /** planSweep() of a mono instance, whose right side is never read. */
    void planMonoSweep (int n) noexcept
    {
        lfo.advancePhases (phases, n);
        lfoValues (0.0, delays[0], n);
        for (int j = 0; j < n; ++j)
            delays[0][j] = delayFor (delays[0][j]);
        lines[0].planReads (delays[0], n, plans[0]);
    }

    /** Moves the LFO n samples on (n at most kMaxBlock): its value after
        each step, with no offset (the delay's flutter). */
    void nextLfoValues (double* values, int n) noexcept
    {
        lfo.advancePhases (phases, n);
        lfoValues (0.0, values, n);
    }

    /** Plans n reads of each side at times of the owner's own, in samples. */
    void planReads (const double* left, const double* right, int n) noexcept
    {
        lines[0].planReads (left, n, plans[0]);
        lines[1].planReads (right, n, plans[1]);
    }

    /** Writes x, then reads along read j of the plan (the chorus and the flanger). */
    double pushAndRead (Side side, double x, int j) noexcept
    {
        auto& line = lines[(size_t) side];
        line.pushSample (x);
        return line.popPlanned (plans[(int) side], j);
    }

    /** Reads along read j of the plan, then writes x (the delay). */
    double readAndPush (Side side, int j, double x) noexcept
    {
        auto& line = lines[(size_t) side];
        const double y = line.popPlanned (plans[(int) side], j);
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
        skipZeros (n);
    }
    /** The same, with the sweep's steps left to the group. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept
    {
        sweeps.add (lfo);
        skipZeros (n);
    }
    /** The sweep's steps of an idle instance, left to the group. */
    void joinSweep (Lfo::Group& sweeps) noexcept { sweeps.add (lfo); }

private:
    void skipZeros (int n) noexcept
    {
        for (auto& line : lines)
            line.skipZeros (n);
    }

    /** The LFO's shape at the block's phases plus offset, in [-1, 1]. */
    void lfoValues (double offset, double* out, int n) const noexcept
    {
        if (useSine)
            lfo.sines (phases, offset, out, n);
        else
            lfo.triangles (phases, offset, out, n);
    }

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
    // One block's LFO phases, delays (in samples) and read plans, by side.
    double phases[kMaxBlock] {};
    double delays[2][kMaxBlock] {};
    ModulatedLine::ReadPlan plans[2];
};

/** The dry/wet crossfade of the effects on these lines: amount 0 is all dry, 1 all wet. */
inline double crossfade (double dry, double wet, double amount) noexcept
{
    return (1.0 - amount) * dry + amount * wet;
}
} // namespace veltrane
