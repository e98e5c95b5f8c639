#pragma once

#include <juce_core/juce_core.h>

namespace veltrane::bench
{
/** What a reader needs to judge a timing: the processor, its clock policy and how busy the machine was. */
struct MachineFacts
{
    juce::String cpuModel;
    int cores = 0;
    juce::String governor;
    juce::String loadAverage;

    static MachineFacts read();
    juce::String describe() const;
};
} // namespace veltrane::bench
