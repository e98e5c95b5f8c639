#include "effects/FlangerEffect.h"

#include <cmath>

namespace veltrane
{
void FlangerEffect::prepare (const juce::dsp::ProcessSpec& spec)
{
    lines.prepare (spec, SweptLines::kSweepLineSamples);
    feedbackL = feedbackR = 0.0;
}

void FlangerEffect::loadParameters (const Settings& s) noexcept
{
    lines.setLfo (s.lfoFrequency, s.lfoAsymmetry, s.sinus);
    lines.setSweep (s.color, s.stereo);
    feedback = s.feedback;
    wet = s.wet;
}

bool FlangerEffect::isAtRest() const noexcept
{
    return feedbackL == 0.0 && feedbackR == 0.0 && std::isfinite (feedback) && std::isfinite (wet)
           && lines.holdSilenceAlongTheSweep();
}

void FlangerEffect::process (double& left, double& right) noexcept
{
    // The feedback memories hold the last sample read from each line.
    const auto delays = lines.nextDelays();
    feedbackL = lines.pushAndRead (SweptLines::Side::left, feedback * feedbackL + left, delays.left);
    feedbackR = lines.pushAndRead (SweptLines::Side::right, feedback * feedbackR + right, delays.right);
    left = crossfade (left, feedbackL, wet);
    right = crossfade (right, feedbackR, wet);
}
} // namespace veltrane
