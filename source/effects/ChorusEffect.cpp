#include "effects/ChorusEffect.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr int kMaxDelaySamples = 96000;
} // namespace

void ChorusEffect::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    lfo.spec = newSpec;
    lfo.phase = 0.0;

    for (auto* line : { &delayL, &delayR })
        prepareMonoLine (*line, spec, kMaxDelaySamples);

    auto coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (spec.sampleRate, 3200.0, 0.7071);
    for (auto* filter : { &lowpassL, &lowpassR })
    {
        filter->setCoefficients (*coefficients);
        filter->reset();
    }
}

void ChorusEffect::loadParameters (const Settings& s, bool forceMono) noexcept
{
    useSine = s.sinus > 0.5 ? 1 : 0;
    lfo.setFrequency (s.lfoFrequency);
    depth = juce::jlimit (0.0, 1.0, s.depth);
    wet = juce::jlimit (0.0, 1.0, s.wet);
    stereo = ! forceMono && s.stereo > 0.5;
    // The top of the asymmetry range (0.85) acts as 0.8.
    lfo.asymmetry = juce::jlimit (0.45, 0.8, s.asymmetry);
}

bool ChorusEffect::isAtRest() const noexcept
{
    if (! lowpassL.isAtRest() || ! lowpassR.isAtRest() || ! std::isfinite (wet))
        return false;
    // The sweep reads at most 5 + 4 * DEPTH ms back, plus the four interpolation neighbours.
    const double reach = (4.0 * std::abs (depth) + 5.0) * spec.sampleRate / 1000.0 + 4.0;
    return delayL.holdsOnlyZerosFor (reach) && delayR.holdsOnlyZerosFor (reach);
}

void ChorusEffect::skipSilence (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        lfo.advanceLfo();
    delayL.skipZeros (n);
    delayR.skipZeros (n);
}

void ChorusEffect::process (double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;

    lfo.advanceLfo();
    const double mL = useSine != 0 ? lfo.sine (0.0) : lfo.triangle (0.0);
    // In stereo the right sweep runs half a cycle away from the left.
    const double mR = stereo ? (useSine != 0 ? lfo.sine (3.141592653589793) : lfo.triangle (3.141592653589793)) : mL;

    delayL.pushSample (inL);
    const double yL = lowpassL.processSample (delayL.popSample (((mL * 0.5 + 0.5) * 4.0 * depth + 5.0) * spec.sampleRate / 1000.0));

    delayR.pushSample (inR);
    const double yR = lowpassR.processSample (delayR.popSample (((mR * 0.5 + 0.5) * 4.0 * depth + 5.0) * spec.sampleRate / 1000.0));

    left = (1.0 - wet) * inL + wet * yL;
    right = (1.0 - wet) * inR + wet * yR;
}

double ChorusEffect::processMono (double x) noexcept
{
    jassert (! stereo);
    lfo.advanceLfo();
    const double m = useSine != 0 ? lfo.sine (0.0) : lfo.triangle (0.0);
    delayL.pushSample (x);
    const double y = lowpassL.processSample (delayL.popSample (((m * 0.5 + 0.5) * 4.0 * depth + 5.0) * spec.sampleRate / 1000.0));
    return (1.0 - wet) * x + wet * y;
}
} // namespace veltrane
