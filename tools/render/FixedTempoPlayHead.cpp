/*
 * Reports a transport always playing in 4/4 at the given tempo, with every position derived from
 * the sample position last set.
 */
#include "FixedTempoPlayHead.h"

namespace veltrane
{
FixedTempoPlayHead::FixedTempoPlayHead (double tempo, double rate) noexcept
    : bpm (tempo), sampleRate (rate)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedTempoPlayHead::getPosition() const
{
    const double seconds = (double) samplePosition / sampleRate;
    const double quarters = seconds * bpm / 60.0;

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (quarters);
    // Bars hold four quarters: at 120 bpm and 48000 Hz, sample 120000 is 2.5 s, quarter 5, bar 1
    // starting at quarter 4.
    info.setPpqPositionOfLastBarStart (4.0 * std::floor (quarters / 4.0));
    info.setBarCount ((juce::int64) std::floor (quarters / 4.0));
    info.setIsPlaying (true);
    return info;
}
} // namespace veltrane
