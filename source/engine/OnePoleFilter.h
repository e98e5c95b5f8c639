#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
class VoiceLanes;

/** A one-pole smoothing filter, low-pass or (input minus low-pass) high-pass. */
class OnePoleFilter
{
public:
    /** Takes the sample rate and clears the memory; the cutoff is kept. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Like prepare, but keeps the memory (used by voices whose filters run across notes). */
    void setSpec (const juce::dsp::ProcessSpec& spec) noexcept { sampleRate = spec.sampleRate; }

    void setCutoff (double hz) noexcept;
    /** Sets the smoothing factor directly (for coefficients computed once per note). */
    void setCoefficient (double c) noexcept { coefficient = c; }

    double process (double x) noexcept
    {
        state += (x - state) * coefficient;
        return highPass ? x - state : state;
    }

    /** process() for a filter known to be a low-pass. */
    double processLowPass (double x) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }

    void reset() noexcept { state = 0.0; }

    /** 1 - exp(-2 pi hz / sampleRate), limited to at most 1. */
    static double coefficientFor (double hz, double sampleRate) noexcept;

    bool highPass = false;
    double coefficient = 1.0;
    double cutoff = 0.0;

private:
    friend class VoiceLanes; // loads and stores the per-sample state lane by lane
    double sampleRate = 48000.0;
    double state = 0.0;
};
} // namespace veltrane
