/*
 * Prepares the one-pole smoother: prepare records the rate and clears the memory, and setCutoff
 * turns a cutoff into the coefficient at that rate. A new rate therefore takes effect only at the
 * next setCutoff.
 */
#include "engine/OnePoleFilter.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
double OnePoleFilter::coefficientFor (double hz, double sampleRate) noexcept
{
    return std::min (1.0, 1.0 - math::exp (-6.283185307179586 * hz / sampleRate));
}

void OnePoleFilter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    state = 0.0;
}

void OnePoleFilter::setCutoff (double hz) noexcept
{
    cutoff = hz;
    coefficient = coefficientFor (hz, sampleRate);
}
} // namespace veltrane
