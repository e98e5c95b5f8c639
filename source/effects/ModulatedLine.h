#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The delay line of every modulated effect: one channel, third-order
    Lagrange interpolation between samples, delays given in samples. */
using ModulatedLine = juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

/** Sizes a line for maxDelaySamples at the given sample rate, one channel, cleared. */
inline void prepareMonoLine (ModulatedLine& line, const juce::dsp::ProcessSpec& spec, int maxDelaySamples)
{
    line.setMaximumDelayInSamples (maxDelaySamples);
    line.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    line.reset();
}
} // namespace veltrane
