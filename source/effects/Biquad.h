#pragma once

#include "dsp/Math.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** A fixed second-order section that computes exactly what
    juce::dsp::IIR::Filter<double> computes for the same coefficients
    (transposed direct form II, the same operations in the same order), but
    inline and with its memory visible, so that a silent filter can be
    recognised and skipped. */
class Biquad
{
public:
    /** Normalised coefficients (a0 = 1). */
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The bilinear-transform designs JUCE's IIR::Coefficients make (the same
        formulas, in the same order), with our tangent instead of libm's, so
        that the coefficients are the same bits on every machine. */
    static Coefficients lowPass (double sampleRate, double hz, double q) noexcept
    {
        const double n = 1.0 / math::tan (juce::MathConstants<double>::pi * hz / sampleRate);
        const double c1 = 1.0 / (1.0 + (1.0 / q) * n + n * n);
        return { c1, c1 * 2.0, c1, c1 * 2.0 * (1.0 - n * n), c1 * (1.0 - (1.0 / q) * n + n * n) };
    }

    static Coefficients highPass (double sampleRate, double hz, double q) noexcept
    {
        const double n = math::tan (juce::MathConstants<double>::pi * hz / sampleRate);
        const double c1 = 1.0 / (1.0 + (1.0 / q) * n + n * n);
        return { c1, c1 * -2.0, c1, c1 * 2.0 * (n * n - 1.0), c1 * (1.0 - (1.0 / q) * n + n * n) };
    }

    /** Unity gain at the centre frequency. */
    static Coefficients bandPass (double sampleRate, double hz, double q) noexcept
    {
        const double n = 1.0 / math::tan (juce::MathConstants<double>::pi * hz / sampleRate);
        const double c1 = 1.0 / (1.0 + (1.0 / q) * n + n * n);
        return { c1 * n * (1.0 / q), 0.0, -c1 * n * (1.0 / q), c1 * 2.0 * (1.0 - n * n), c1 * (1.0 - (1.0 / q) * n + n * n) };
    }

    void setCoefficients (const Coefficients& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    /** Takes the normalised coefficients of one of JUCE's second-order designs (b0 b1 b2 a1 a2). */
    void setCoefficients (const juce::dsp::IIR::Coefficients<double>& c) noexcept
    {
        jassert (c.getFilterOrder() == 2);
        const double* raw = c.getRawCoefficients();
        setCoefficients ({ raw[0], raw[1], raw[2], raw[3], raw[4] });
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    double processSample (double x) noexcept
    {
        const double y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }

    /** Exactly zero memory: a zero input then gives exactly zero out, for ever. */
    bool isAtRest() const noexcept { return s1 == 0.0 && s2 == 0.0; }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};
} // namespace veltrane
