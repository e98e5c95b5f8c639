#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace veltrane
{
/** The twelve master oscillators of the divide-down generator, one per pitch
    class, six octaves below the A4 octave. Index k is k semitones above F sharp;
    key n reads master (n + 6) mod 12. Phases are 32-bit fixed point (2^32 = one
    cycle), never reset, wrapping. */
class MasterOscillators
{
public:
    static constexpr int kNumMasters = 12;

    /** Recomputes the twelve increments for A4 = a4 Hz at the given sample rate. */
    void setTuning (double a4, const juce::dsp::ProcessSpec& spec) noexcept;
    /** setTuning() at a new sample rate, keeping the tuning. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept { setTuning (tuning, spec); }

    /** Per sample: every phase advances by trunc(increment * ratio); the truncated
        steps stay readable through scaledIncrement() for the voices. */
    void advance (double ratio) noexcept;
    /** n calls of advance (1.0) at once: without vibrato every step is the increment itself. */
    void advanceSteadily (int n) noexcept
    {
        for (size_t k = 0; k < phase.size(); ++k)
        {
            scaled[k] = increment[k];
            phase[k] += (std::uint32_t) ((std::uint64_t) increment[k] * (std::uint64_t) n);
        }
    }

    std::uint32_t phaseOf (int k) const noexcept { return phase[(size_t) k]; }
    std::uint32_t incrementOf (int k) const noexcept { return increment[(size_t) k]; }
    /** The step master k took on the last advance. */
    std::uint32_t scaledIncrement (int k) const noexcept { return scaled[(size_t) k]; }
    double getTuning() const noexcept { return tuning; }

private:
    std::array<std::uint32_t, kNumMasters> phase {};
    std::array<std::uint32_t, kNumMasters> increment {};
    std::array<std::uint32_t, kNumMasters> scaled {};
    double tuning = 440.0;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
};
} // namespace veltrane
