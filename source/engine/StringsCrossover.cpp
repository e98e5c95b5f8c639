#include "engine/StringsCrossover.h"

namespace veltrane
{
namespace
{
    constexpr double kCrossoverHz = 2500.0;
} // namespace

StringsCrossover::StringsCrossover()
{
    lowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    lowPass.setCutoffFrequency (2000.0);
}

void StringsCrossover::prepare (const juce::dsp::ProcessSpec& spec)
{
    lowPass.prepare ({ spec.sampleRate, spec.maximumBlockSize, juce::jmax (1u, spec.numChannels) });
    lowPass.reset();
}

void StringsCrossover::update (double stringsTimbre, bool timbreChanged) noexcept
{
    lowPass.setCutoffFrequency (kCrossoverHz);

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
