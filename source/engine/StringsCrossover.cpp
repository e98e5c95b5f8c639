#include "engine/StringsCrossover.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kCrossoverHz = 2500.0;
} // namespace

StringsCrossover::StringsCrossover()
{
    updateCoefficients();
}

void StringsCrossover::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateCoefficients();
    s1 = s2 = s3 = s4 = 0.0;
}

void StringsCrossover::updateCoefficients() noexcept
{
    g = math::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    R2 = std::sqrt (2.0);
    h = 1.0 / (1.0 + R2 * g + g * g);
}

void StringsCrossover::update (double stringsTimbre, bool timbreChanged) noexcept
{
    // The crossover sits at 2.5 kHz for good: its tangent depends on the sample
    // rate alone, so it is recomputed only when the cutoff is first set.
    if (cutoff != kCrossoverHz)
    {
        cutoff = kCrossoverHz;
        updateCoefficients();
    }

    if (firstUpdate || timbreChanged)
    {
        firstUpdate = false;
        // +-0.4 of tilt around the crossover; 0.5 leaves the signal untouched.
        const double f = 0.5 + 0.8 * (juce::jlimit (0.0, 1.0, stringsTimbre) - 0.5);
        lowGain = 1.5 - f;
        highGain = 0.5 + f;
    }
}
} // namespace veltrane
