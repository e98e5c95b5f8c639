/*
 * Each side goes through a swept delay line, then a 3.2 kHz low-pass, and is crossfaded with the
 * dry sample by wet. prepare sizes the lines and sets the filters before any processing. Both
 * process paths work in chunks, planning the sweep of each chunk before its per-sample reads.
 */
#include "effects/ChorusEffect.h"

#include <algorithm>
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
        // Cleared memory lets a freshly prepared chorus report isAtRest.
        filter->reset();
    }
}

void ChorusEffect::loadParameters (const Settings& s, bool forceMono) noexcept
{
    // The top of the asymmetry range (0.85) acts as 0.8.
    lines.setLfo (s.lfoFrequency, juce::jlimit (0.45, 0.8, s.asymmetry), s.sinus);
    // forceMono turns the stereo sweep off, which processMono asserts.
    lines.setSweep (juce::jlimit (0.0, 1.0, s.depth), ! forceMono && s.stereo);
    wet = juce::jlimit (0.0, 1.0, s.wet);
}

bool ChorusEffect::isAtRest() const noexcept
{
    // Nonzero memory in either filter, or a non-finite wet, keeps the chorus processing rather
    // than skipping silence.
    return lowpassL.isAtRest() && lowpassR.isAtRest() && std::isfinite (wet) && lines.holdSilenceAlongTheSweep();
}

void ChorusEffect::processBlock (double* left, double* right, int n) noexcept
{
    for (int start = 0; start < n; start += SweptLines::kMaxBlock)
    {
        // With n = kMaxBlock + 10, the chunks are kMaxBlock samples, then 10.
        const int count = std::min (SweptLines::kMaxBlock, n - start);
        double* const l = left + start;
        double* const r = right + start;
        // pushAndRead reads sample j of the sweep planned here, so this comes first.
        lines.planSweep (count);
        for (int j = 0; j < count; ++j)
        {
            const double yL = lowpassL.processSample (lines.pushAndRead (SweptLines::Side::left, l[j], j));
            const double yR = lowpassR.processSample (lines.pushAndRead (SweptLines::Side::right, r[j], j));
            l[j] = crossfade (l[j], yL, wet);
            r[j] = crossfade (r[j], yR, wet);
        }
    }
}

void ChorusEffect::processMono (double* x, int n) noexcept
{
    jassert (! lines.isStereo());
    for (int start = 0; start < n; start += SweptLines::kMaxBlock)
    {
        const int count = std::min (SweptLines::kMaxBlock, n - start);
        double* const block = x + start;
        // Only the left line and filter run; the right ones stay silent.
        lines.planMonoSweep (count);
        for (int j = 0; j < count; ++j)
            block[j] = crossfade (block[j], lowpassL.processSample (lines.pushAndRead (SweptLines::Side::left, block[j], j)), wet);
    }
}
} // namespace veltrane
