#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
/** The BRASS FILTER: a four-pole trapezoidal ladder low-pass with resonance,
    a rational tanh on its input and on the zero-input feedback estimate. */
class BrassLadderFilter
{
public:
    /** Takes the sample rate, clears the four stages and retunes the current cutoff to the new rate. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Feedback amount k (3.9 * EMPHASIS limited to [0, 1]). */
    void setResonance (double k) noexcept { resonance = k; }

    /** Moves the cutoff (Hz, already limited); coefficients follow only when it
        moved by more than 0.1 Hz (or none were computed yet). */
    void setCutoff (double hz) noexcept;

    double process (double x) noexcept;

    /** Four silent stages and finite coefficients: a zero input gives exactly zero out. */
    bool isAtRest() const noexcept
    {
        return s1 == 0.0 && s2 == 0.0 && s3 == 0.0 && s4 == 0.0 && std::isfinite (G) && std::isfinite (resonance);
    }

    /** Cutoff for the envelope output, contour, velocity depth and trigger velocity. */
    static double cutoffFor (double contourHz, double velocityDepth, int triggerVelocity, double envelopeOutput) noexcept;

    double getCutoff() const noexcept { return cutoff; }
    double getResonance() const noexcept { return resonance; }

private:
    void computeCoefficients (double fc) noexcept;

    bool hasCoefficients = false;
    double cutoff = 0.0;
    double resonance = 1.0;
    double sampleRate = 48000.0;
    double g = 0.0, G = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
};
} // namespace veltrane
