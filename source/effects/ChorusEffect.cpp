#include "effects/ChorusEffect.h"

#include <cmath>

namespace veltrane
{
void ChorusEffect::prepare (const juce::dsp::ProcessSpec& spec)
{
    lines.prepare (spec, SweptLines::kSweepLineSamples);

    const auto coefficients = Biquad::lowPass (spec.sampleRate, 3200.0, 0.7071);
    for (auto* filter : { &lowpassL, &lowpassR })
    {
        filter->setCoefficients (coefficients);
        filter->reset();
    }
}

void ChorusEffect::loadParameters (const Settings& s, bool forceMono) noexcept
{
    // The top of the asymmetry range (0.85) acts as 0.8.
    lines.setLfo (s.lfoFrequency, juce::jlimit (0.45, 0.8, s.asymmetry), s.sinus);
    lines.setSweep (juce::jlimit (0.0, 1.0, s.depth), ! forceMono && s.stereo);
    wet = juce::jlimit (0.0, 1.0, s.wet);
}

bool ChorusEffect::isAtRest() const noexcept
{
    return lowpassL.isAtRest() && lowpassR.isAtRest() && std::isfinite (wet) && lines.holdSilenceAlongTheSweep();
}

void ChorusEffect::process (double& left, double& right) noexcept
{
    const auto delays = lines.nextDelays();
    const double yL = lowpassL.processSample (lines.pushAndRead (SweptLines::Side::left, left, delays.left));
    const double yR = lowpassR.processSample (lines.pushAndRead (SweptLines::Side::right, right, delays.right));
    left = crossfade (left, yL, wet);
    right = crossfade (right, yR, wet);
}

double ChorusEffect::processMono (double x) noexcept
{
    jassert (! lines.isStereo());
    const double y = lowpassL.processSample (lines.pushAndRead (SweptLines::Side::left, x, lines.nextMonoDelay()));
    return crossfade (x, y, wet);
}
} // namespace veltrane
