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
    octave multiplication, four two-octave mixtures, each smoothed at 4 kHz.
    The voice lanes form them; this holds what is fixed for the key and the
    smoothers' memories between renders. */
class FootageGenerator
{
public:
    explicit FootageGenerator (int key) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** The nine outputs of the last sample rendered (order F16, F8, F4, F2, F1, M16, M8, M4, M2). */
    const std::array<double, kNumFootages>& getOutputs() const noexcept { return outputs; }

private:
    friend class VoiceLanes; // forms the squares and runs the smoothers lane by lane
    // The tests' scalar model of the lanes: one key, one sample at a time, on the same state.
    friend struct KeyVoiceReferenceModel;
    // Per key and fixed for life: which master it reads, and for each of the
    // five squares its shift s and its octave factor 2^s (0 for a square below
    // the master, s < 0, which stays silent).
    int masterIndex;
    std::array<int, 5> squareShift {};
    std::array<double, 5> squareScale {};
    std::array<OnePoleFilter, kNumFootages> filters;
    std::array<double, kNumFootages> outputs {};
};
} // namespace veltrane
