#pragma once

#include "dsp/SilenceRound.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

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
    void setResonance (double k) noexcept
    {
        if (k != resonance)
        {
            resonance = k;
            updateProducts();
        }
    }

    /** Moves the cutoff (Hz, already limited); coefficients follow only when it
        moved by more than 0.1 Hz (or none were computed yet). */
    void setCutoff (double hz) noexcept;

    /** Inline: the mix runs it beside other chains, sample by sample. */
    double process (double x) noexcept
    {
        // What the cascade would put out for a zero input: the feedback estimate.
        const double sigma = G3b * s1 + G2b * s2 + Gb * s3 + b * s4;
        const double k = resonance;
        const double u = (softTanh (x) - k * softTanh (sigma)) / divisor;

        const double y1 = G * u + b * s1;
        const double y2 = G * y1 + b * s2;
        const double y3 = G * y2 + b * s3;
        const double y4 = G * y3 + b * s4;

        s1 = 2.0 * y1 - s1;
        s2 = 2.0 * y2 - s2;
        s3 = 2.0 * y3 - s3;
        s4 = 2.0 * y4 - s4;
        return y4;
    }

    /** Four silent stages and finite coefficients: a zero input gives exactly zero out. */
    bool isAtRest() const noexcept
    {
        return s1 == 0.0 && s2 == 0.0 && s3 == 0.0 && s4 == 0.0 && std::isfinite (G) && std::isfinite (resonance);
    }

    /** The cutoff along the envelope, for the contour, the velocity depth and
        the trigger velocity: the contour raised by up to four octaves times
        the velocity's sweep, held to the audible band. The cutoff only grows
        with the envelope (for a positive contour and sweep), so once one
        envelope value has opened the filter clearly past the top of the band,
        every higher value gives the top too: no power is computed for those. */
    class CutoffFollower
    {
    public:
        double cutoffFor (double contourHz, double velocityDepth, int triggerVelocity, double envelopeOutput) noexcept;

    private:
        double contour = 0.0, depth = 0.0;
        int velocity = -1;
        double openFrom = std::numeric_limits<double>::infinity();
    };

    /** Whether two samples of silence would bring the four stages back
        exactly where they are, and what those two samples would put out. */
    bool silenceCycles (double& first, double& second) const noexcept
    {
        return silenceGoesRound (*this, first, second);
    }
    /** n samples of silence through stages that silenceCycles(). */
    void skipCycles (int n) noexcept { skipSilenceRounds (*this, n); }
    bool sameMemoryAs (const BrassLadderFilter& o) const noexcept
    {
        return s1 == o.s1 && s2 == o.s2 && s3 == o.s3 && s4 == o.s4;
    }

    double getCutoff() const noexcept { return cutoff; }
    double getResonance() const noexcept { return resonance; }

private:
    // Rational tanh approximation: exact slope at 0, 1 at z = 3, slow growth beyond.
    static double softTanh (double z) noexcept
    {
        const double z2 = z * z;
        return z * (z2 + 27.0) / (9.0 * z2 + 27.0);
    }

    void computeCoefficients (double fc) noexcept;
    void updateProducts() noexcept;

    bool hasCoefficients = false;
    double cutoff = 0.0;
    double resonance = 1.0;
    double sampleRate = 48000.0;
    double g = 0.0, G = 0.0;
    // What every sample would compute again from G and the resonance alone:
    // 1 - G, the stage gains of the feedback estimate and its divisor.
    double b = 1.0, G3b = 0.0, G2b = 0.0, Gb = 0.0, divisor = 1.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
};
} // namespace veltrane
