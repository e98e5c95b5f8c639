#include "engine/BrassLadderFilter.h"

#include "dsp/Math.h"
#include "engine/CutoffLimits.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kCutoffTolerance = (double) 0.1f; // coefficients move only for > 0.1 Hz

    // Rational tanh approximation: exact slope at 0, 1 at z = 3, slow growth beyond.
    inline double softTanh (double z) noexcept
    {
        const double z2 = z * z;
        return z * (z2 + 27.0) / (9.0 * z2 + 27.0);
    }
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
    // The first two terms of the tangent series stand in for tan: no pole below Nyquist.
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

double BrassLadderFilter::process (double x) noexcept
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
} // namespace veltrane
