/*
 * Runs the flanger. prepare() sizes the swept lines and clears the feedback memories, and
 * loadParameters() sets the sweep and the feedback and wet amounts at control rate. processBlock()
 * plans each chunk's sweep, feeds each input plus its scaled last read into its line, then
 * crossfades the read with the dry sample.
 */
#include "effects/FlangerEffect.h"

#include <algorithm>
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
    // Finite feedback and wet are required because a non-finite factor times a zero memory is not
    // zero, so silence in would not stay silence.
    return feedbackL == 0.0 && feedbackR == 0.0 && std::isfinite (feedback) && std::isfinite (wet)
           && lines.holdSilenceAlongTheSweep();
}

void FlangerEffect::processBlock (double* left, double* right, int n) noexcept
{
    // Chunks of at most SweptLines::kMaxBlock, since planSweep() plans one chunk's sweep.
    for (int start = 0; start < n; start += SweptLines::kMaxBlock)
    {
        const int count = std::min (SweptLines::kMaxBlock, n - start);
        double* const l = left + start;
        double* const r = right + start;
        // The plan must come before the reads: pushAndRead() takes the j-th planned position.
        lines.planSweep (count);
        // The feedback memories hold the last sample read from each line.
        for (int j = 0; j < count; ++j)
        {
            feedbackL = lines.pushAndRead (SweptLines::Side::left, feedback * feedbackL + l[j], j);
            feedbackR = lines.pushAndRead (SweptLines::Side::right, feedback * feedbackR + r[j], j);
            l[j] = crossfade (l[j], feedbackL, wet);
            r[j] = crossfade (r[j], feedbackR, wet);
        }
    }
}
} // namespace veltrane
