#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** A one-pole low-pass that smooths: the formula of the footage smoothers and
    of the brass and cello tone filters of every key (the voice lanes run them
    lane by lane; the tests' scalar voice runs this class). */
class OnePoleFilter
{
public:
    /** Takes the sample rate and clears the memory; the cutoff waits for setCutoff(). */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Like prepare, but keeps the memory (used by voices whose filters run across notes). */
    void setSpec (const juce::dsp::ProcessSpec& spec) noexcept { sampleRate = spec.sampleRate; }

    /** The cutoff in Hz at the rate last given. */
    void setCutoff (double hz) noexcept;

    double process (double x) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }

    void reset() noexcept { state = 0.0; }

    double getCutoff() const noexcept { return cutoff; }
    /** The smoothing factor: the share of the way to the input taken per sample. */
    double getCoefficient() const noexcept { return coefficient; }

    /** 1 - exp(-2 pi hz / sampleRate), limited to at most 1. */
    static double coefficientFor (double hz, double sampleRate) noexcept;

private:
    double sampleRate = 48000.0;
    double coefficient = 1.0;
    double cutoff = 0.0;
    double state = 0.0;
};
} // namespace veltrane
