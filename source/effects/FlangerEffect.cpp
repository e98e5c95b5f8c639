#include "effects/FlangerEffect.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr int kMaxDelaySamples = 96000;
} // namespace

void FlangerEffect::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    lfo.spec = newSpec;
    lfo.phase = 0.0;

    for (auto* line : { &delayL, &delayR })
        prepareMonoLine (*line, spec, kMaxDelaySamples);
    feedbackL = feedbackR = 0.0;
}

void FlangerEffect::loadParameters (const Settings& s) noexcept
{
    color = s.color;
    feedback = s.feedback;
    lfo.asymmetry = s.lfoAsymmetry;
    lfo.setFrequency (s.lfoFrequency);
    stereo = s.stereo > 0.5;
    useSine = s.sinus > 0.5 ? 1 : 0;
    wet = s.wet;
}

bool FlangerEffect::isAtRest() const noexcept
{
    if (feedbackL != 0.0 || feedbackR != 0.0 || ! std::isfinite (feedback) || ! std::isfinite (wet))
        return false;
    // The sweep reads at most 0.8 + 2.5 * |COLOR| ms back, plus the four interpolation neighbours.
    const double reach = (2.5 * std::abs (color) + 0.8) * spec.sampleRate / 1000.0 + 4.0;
    return delayL.holdsOnlyZerosFor (reach) && delayR.holdsOnlyZerosFor (reach);
}

void FlangerEffect::skipSilence (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        lfo.advanceLfo();
    delayL.skipZeros (n);
    delayR.skipZeros (n);
}

void FlangerEffect::process (double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;

    lfo.advanceLfo();
    const double mL = useSine != 0 ? lfo.sine (0.0) : lfo.triangle (0.0);
    // In stereo the right sweep runs an eighth of a cycle ahead.
    const double mR = stereo ? (useSine != 0 ? lfo.sine (0.7853981633974483) : lfo.triangle (0.7853981633974483)) : mL;

    delayL.pushSample (feedback * feedbackL + inL);
    const double yL = delayL.popSample (((mL * 0.5 + 0.5) * 2.5 * color + 0.8) * spec.sampleRate / 1000.0);
    feedbackL = yL;

    delayR.pushSample (feedback * feedbackR + inR);
    const double yR = delayR.popSample (((mR * 0.5 + 0.5) * 2.5 * color + 0.8) * spec.sampleRate / 1000.0);
    feedbackR = yR;

    left = (1.0 - wet) * inL + wet * yL;
    right = (1.0 - wet) * inR + wet * yR;
}
} // namespace veltrane
