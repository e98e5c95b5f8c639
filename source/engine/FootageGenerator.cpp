/*
 * Fixes each key's master index and octave shifts at construction, then readies the nine smoothers
 * at the new rate with their 4 kHz cutoff.
 */
#include "engine/FootageGenerator.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kSmoothingHz = 4000.0;
} // namespace

FootageGenerator::FootageGenerator (int key) noexcept
    : masterIndex ((key % 12 + 6) % 12)
{
    const int octaveBase = 7 - (key - 6) / 12;
    for (int r = -1; r <= 3; ++r)
    {
        // Key 69 gives master 3 and octaveBase 2, so the shifts run 5 (16') to 9 (1').
        const int s = r + 8 - octaveBase;
        const auto i = (size_t) (r + 1);
        squareShift[i] = s >= 0 ? s : 0;
        squareScale[i] = s >= 0 ? (double) (1 << s) : 0.0;
    }
}

void FootageGenerator::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto& filter : filters)
    {
        filter.prepare (spec);
        filter.setCutoff (kSmoothingHz);
    }
}

} // namespace veltrane
