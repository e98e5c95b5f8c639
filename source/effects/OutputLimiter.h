#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace veltrane
{
/** The output limiter: computes exactly what juce::dsp::Limiter<double> computes
    (two compressor stages with peak ballistics, the make-up gain with its 1 ms
    ramp, the clip to [-1, 1]), with its envelopes visible, so that a block of
    exact silence reaching a limiter at rest costs nothing: its output would be
    the same silence and its state would not move. At most two channels. */
class OutputLimiter
{
public:
    void setThreshold (double thresholdDb) noexcept;
    void setRelease (double releaseMs) noexcept;
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;

    void process (const juce::dsp::ProcessContextReplacing<double>& context) noexcept;

    bool isAtRest() const noexcept;

private:
    // The tests' channel-by-channel model of process(), on the same state.
    friend struct OutputLimiterReferenceModel;

    /** One compressor stage: its settings and its peak envelope per channel. */
    struct Stage
    {
        double thresholdDb = 0.0, ratio = 1.0, attackMs = 1.0, releaseMs = 100.0;
        double threshold = 1.0, thresholdInverse = 1.0, ratioInverse = 1.0;
        double cteAttack = 0.0, cteRelease = 0.0;
        std::array<double, 2> envelope {};

        void update (double expFactor) noexcept;
        /** One or two channels, each with its own envelope. */
        void process (double* const* samples, size_t numChannels, size_t numSamples) noexcept;
        template <size_t numChannels>
        void process (double* const* samples, size_t numSamples) noexcept;
    };

    void update() noexcept;

    Stage firstStage, secondStage;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> outputVolume;
    double sampleRate = 44100.0;
    double expFactor = -0.142;
    double thresholdDb = -10.0, releaseMs = 100.0;
};
} // namespace veltrane
