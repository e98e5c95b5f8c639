#include "engine/BrassLadderFilter.h"

#include "dsp/Math.h"
#include "engine/CutoffLimits.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kCutoffTolerance = (double) 0.1f; // coefficients move only for > 0.1 Hz
} // namespace

void BrassLadderFilter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    s1 = s2 = s3 = s4 = 0.0;

    // The cutoff usually sits still (envelope idle, or pinned at the 20 kHz
    // limit), so coefficients kept from the old rate would never be refreshed
    // by setCutoff: retune them for the new rate now.
    if (hasCoefficients)
        computeCoefficients (cutoff);
}

namespace
{
    double sweepFor (double velocityDepth, int triggerVelocity) noexcept
    {
        const double vel = triggerVelocity / 127.0;
        const double g0 = 1.0 - 0.8 * velocityDepth;
        return g0 + (1.0 - g0) * std::sqrt (vel);
    }

    double unlimitedCutoff (double contourHz, double velocityDepth, int triggerVelocity, double envelopeOutput) noexcept
    {
        // A full envelope at full sweep opens the filter four octaves above the contour.
        return contourHz * math::exp2 (4.0 * sweepFor (velocityDepth, triggerVelocity) * std::sqrt (envelopeOutput));
    }

    double limitedCutoff (double fc) noexcept
    {
        fc = juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, fc);
        fc = (double) (float) fc;
        return juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, fc);
    }
} // namespace

double BrassLadderFilter::CutoffFollower::cutoffFor (double contourHz, double velocityDepth, int triggerVelocity,
                                                     double envelopeOutput) noexcept
{
    if (! (contourHz == contour && velocityDepth == depth && triggerVelocity == velocity))
    {
        contour = contourHz;
        depth = velocityDepth;
        velocity = triggerVelocity;
        openFrom = std::numeric_limits<double>::infinity();
    }
    // sqrt and products by positive numbers never decrease, and exp2 is off
    // by less than one unit in the last place: a value more than a billionth
    // past the top stays past it for every higher envelope value.
    if (envelopeOutput >= openFrom)
        return kHighestCutoffHz;

    const double fc = unlimitedCutoff (contourHz, velocityDepth, triggerVelocity, envelopeOutput);
    if (fc >= kHighestCutoffHz * (1.0 + 1.0e-9) && contourHz > 0.0 && sweepFor (velocityDepth, triggerVelocity) > 0.0)
        openFrom = envelopeOutput;
    return limitedCutoff (fc);
}

void BrassLadderFilter::setCutoff (double fc) noexcept
{
    if (hasCoefficients && std::abs (cutoff - fc) <= kCutoffTolerance)
        return;

    computeCoefficients (fc);
}

void BrassLadderFilter::computeCoefficients (double fc) noexcept
{
    hasCoefficients = true;
    cutoff = fc;
    // The first two terms of the tangent series stand in for tan: no pole below
    // Nyquist, and g stays positive and finite for any cutoff, so G stays
    // between 0 and 1 and the ladder is stable at every rate without a Nyquist
    // limit. Where the top of the band lies past Nyquist (the rates below
    // 40 kHz) a wide-open contour simply opens the ladder all the way.
    const double x = juce::MathConstants<double>::pi * fc / sampleRate;
    g = x * (x * x / 3.0 + 1.0);
    G = g / (1.0 + g);
    updateProducts();
}

void BrassLadderFilter::updateProducts() noexcept
{
    b = 1.0 - G;
    const double G2 = G * G;
    const double G3 = G2 * G;
    const double G4 = G2 * G2;
    G3b = G3 * b;
    G2b = G2 * b;
    Gb = G * b;
    divisor = 1.0 + resonance * G4;
}

} // namespace veltrane
