#pragma once

#include "engine/OnePoleFilter.h"
#include "engine/ParameterBlock.h"

#include <array>
#include <cstdint>

namespace veltrane
{
class VoiceLanes;

/** One key's view of its master oscillator: five band-limited squares one
    octave apart (16', 8', 4', 2', 1') taken from the master phase by exact
    octave multiplication, four two-octave mixtures, each smoothed at 4 kHz. */
class FootageGenerator
{
public:
    FootageGenerator (int key, const std::uint32_t* masterPhases) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** One sample of the nine outputs (order F16, F8, F4, F2, F1, M16, M8, M4, M2),
        for the master increment of this sample. */
    const std::array<double, kNumFootages>& render (std::uint32_t increment) noexcept;

    const std::array<double, kNumFootages>& getOutputs() const noexcept { return outputs; }

private:
    friend class VoiceLanes; // loads and stores the per-sample state lane by lane
    int pitchClass;
    int octaveBase;
    const std::uint32_t* masterPhases;

    // Per key and fixed for life: which master it reads, and for each of the
    // five squares its shift s and its octave factor 2^s (0 for a square below
    // the master, s < 0, which stays silent).
    int masterIndex;
    std::array<int, 5> squareShift {};
    std::array<double, 5> squareScale {};
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    std::array<OnePoleFilter, kNumFootages> filters;
    std::array<double, kNumFootages> outputs {};
};
} // namespace veltrane
