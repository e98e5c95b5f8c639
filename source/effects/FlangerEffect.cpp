#include "effects/FlangerEffect.h"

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

void FlangerEffect::process (double& left, double& right) noexcept
{
    const double inL = left;
    const double inR = right;

    lfo.advanceLfo();
    const double mL = useSine != 0 ? lfo.sine (0.0) : lfo.triangle (0.0);
    // In stereo the right sweep runs an eighth of a cycle ahead.
    const double mR = stereo ? (useSine != 0 ? lfo.sine (0.7853981633974483) : lfo.triangle (0.7853981633974483)) : mL;

    delayL.pushSample (0, feedback * feedbackL + inL);
    const double yL = delayL.popSample (0, ((mL * 0.5 + 0.5) * 2.5 * color + 0.8) * spec.sampleRate / 1000.0);
    feedbackL = yL;

    delayR.pushSample (0, feedback * feedbackR + inR);
    const double yR = delayR.popSample (0, ((mR * 0.5 + 0.5) * 2.5 * color + 0.8) * spec.sampleRate / 1000.0);
    feedbackR = yR;

    left = (1.0 - wet) * inL + wet * yL;
    right = (1.0 - wet) * inR + wet * yR;
}
} // namespace veltrane
