#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** A fixed second-order section that computes exactly what
    juce::dsp::IIR::Filter<double> computes for the same coefficients
    (transposed direct form II, the same operations in the same order), but
    inline and with its memory visible, so that a silent filter can be
    recognised and skipped. The coefficients still come from JUCE's designs. */
class Biquad
{
public:
    /** Takes the normalised coefficients of a second-order design (b0 b1 b2 a1 a2). */
    void setCoefficients (const juce::dsp::IIR::Coefficients<double>& c) noexcept
    {
        jassert (c.getFilterOrder() == 2);
        const double* raw = c.getRawCoefficients();
        b0 = raw[0];
        b1 = raw[1];
        b2 = raw[2];
        a1 = raw[3];
        a2 = raw[4];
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
