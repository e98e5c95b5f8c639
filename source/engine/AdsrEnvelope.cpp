/*
 * Turns the envelope's stage times into per-sample approach coefficients and keeps them current.
 * prepare() resets to idle at the new rate, and setTimes() recomputes only the values whose inputs
 * changed.
 */
#include "engine/AdsrEnvelope.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
namespace
{
    // Attack and decay cover 99 % of their distance in their time, release 99.9 %.
    const double kLogAttackDecay = math::log (0.01);
    const double kLogRelease = math::log (0.001);

    // Stored times never fall below 0.1 ms, and coefficients use at least 1 ms, so a zero time
    // still gives a finite coefficient.
    constexpr double kMinStoredTime = 0.0001;
    constexpr double kMinCoefficientTime = 0.001;

    double coefficient (double logTarget, double seconds, double sampleRate) noexcept
    {
        // Example: a 0.01 s attack at 48 kHz gives ln(0.01)/480 ≈ -0.0096, a coefficient of about
        // 0.0096, and 480 steps leave 1 % of the distance.
        return 1.0 - math::exp (logTarget / (std::max (seconds, kMinCoefficientTime) * sampleRate));
    }
} // namespace

void AdsrEnvelope::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    output = 0.0;
    stage = Stage::idle;
    level = 0.0;
    attackCoef = coefficient (kLogAttackDecay, attackTime, sampleRate);
    decayCoef = coefficient (kLogAttackDecay, decayTime, sampleRate);
    releaseCoef = coefficient (kLogRelease, releaseTime, sampleRate);
}

bool AdsrEnvelope::setTimes (double attackSeconds, double decaySeconds, double sustainDb, double releaseSeconds) noexcept
{
    // The raw inputs are compared, not the clamped times, so a repeated call returns false at
    // once.
    if (attackSeconds == lastAttack && decaySeconds == lastDecay && sustainDb == lastSustainDb && releaseSeconds == lastRelease)
        return false;

    lastAttack = attackSeconds;
    lastDecay = decaySeconds;
    lastSustainDb = sustainDb;
    lastRelease = releaseSeconds;

    // At or below -100 dB the sustain is silence; -6 dB gives about 0.501.
    const double s = sustainDb > -100.0 ? math::exp10 (sustainDb * 0.05) : 0.0;
    if (s != sustainLevel)
    {
        sustainLevel = s;
        // A new sustain level is reached by gliding at the decay rate, not by a jump.
        if (stage == Stage::sustain && std::abs (output - s) > kArrivalTolerance)
            stage = Stage::decay;
    }

    if (attackSeconds != attackTime)
    {
        attackTime = std::max (attackSeconds, kMinStoredTime);
        attackCoef = coefficient (kLogAttackDecay, attackTime, sampleRate);
    }
    if (decaySeconds != decayTime)
    {
        decayTime = std::max (decaySeconds, kMinStoredTime);
        decayCoef = coefficient (kLogAttackDecay, decayTime, sampleRate);
    }
    if (releaseSeconds != releaseTime)
    {
        releaseTime = std::max (releaseSeconds, kMinStoredTime);
        releaseCoef = coefficient (kLogRelease, releaseTime, sampleRate);
    }
    return true;
}

} // namespace veltrane
