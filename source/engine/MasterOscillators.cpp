#include "engine/MasterOscillators.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
void MasterOscillators::setTuning (double a4, const juce::dsp::ProcessSpec& newSpec) noexcept
{
    tuning = a4;
    spec = newSpec;
    for (int k = 0; k < kNumMasters; ++k)
    {
        // Master k runs at a4/64 * 2^((k - 3)/12): six octaves below the A4 octave.
        const double step = math::exp2 ((k - 3) / 12.0) * (a4 * 0.125) * 0.125 / spec.sampleRate * 4294967296.0;
        increment[(size_t) k] = (std::uint32_t) (std::uint64_t) std::trunc (step);
    }
}

void MasterOscillators::advance (double ratio) noexcept
{
    // Without vibrato the ratio is exactly 1: increment * 1.0 is the increment itself.
    if (ratio == 1.0)
    {
        for (size_t k = 0; k < phase.size(); ++k)
        {
            scaled[k] = increment[k];
            phase[k] += increment[k];
        }
        return;
    }

    for (size_t k = 0; k < phase.size(); ++k)
    {
        scaled[k] = (std::uint32_t) (std::uint64_t) ((double) increment[k] * ratio);
        phase[k] += scaled[k];
    }
}
} // namespace veltrane
