#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
inline constexpr double kTwoPi = 6.283185307179586;

/** The one low-frequency oscillator of the instrument: a phase-distorted sine
    and a skewed triangle, both shaped by one asymmetry control.

    Owners write frequency, increment and asymmetry directly in their
    control-rate load and copy their spec in at prepare. Per sample they call
    advanceLfo() first, then read at fixed offsets. */
struct Lfo
{
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    double frequency = 1.0;
    double phase = 0.0;     // radians, kept in [0, 2pi) by advanceLfo() for any non-negative increment
    double increment = 0.0; // radians per sample
    double asymmetry = 0.5; // 0.5 is the neutral shape

    /** Takes the owner's sample rate and restarts the phase; the increment waits for the owner's next load. */
    void prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
    {
        spec = newSpec;
        phase = 0.0;
    }

    /** Sets frequency and the matching increment for the stored sample rate. */
    void setFrequency (double hz) noexcept
    {
        frequency = hz;
        increment = hz * kTwoPi / spec.sampleRate;
    }

    double sine (double offset) const noexcept;
    double triangle (double offset) const noexcept;
    void advanceLfo() noexcept;
};
} // namespace veltrane
