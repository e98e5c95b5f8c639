#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace veltrane
{
/** The play head of the offline render: a transport that plays from the start
    at one steady tempo in 4/4, moved on by the renderer before every block. */
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double bpm, double sampleRate) noexcept;

    void setSamplePosition (juce::int64 samples) noexcept { samplePosition = samples; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double bpm;
    double sampleRate;
    juce::int64 samplePosition = 0;
};
} // namespace veltrane
