#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace veltrane
{
/** The twelve master oscillators of the divide-down generator, one per pitch
    class, six octaves below the A4 octave. Index k is k semitones above F sharp;
    key n reads master (n + 6) mod 12. Phases are 32-bit fixed point (2^32 = one
    cycle), never reset, wrapping.

    A temperament is nothing more than twelve master frequencies: every key
    takes exact octaves of its master, so each octave stays pure whatever the
    masters are tuned to. */
class MasterOscillators
{
public:
    static constexpr int kNumMasters = 12;
    /** The master index of the pitch class A: the masters are tuned from it. */
    static constexpr int kMasterOfA = 3;

    /** The frequency of each master as a multiple of A's master at the same
        A4, when A4 sounds at the TUNING frequency. */
    using Ratios = std::array<double, kNumMasters>;

    /** Twelve equal semitones: the instrument's own tuning, bit for bit. */
    static Ratios equalTemperament() noexcept;

    /** Recomputes the twelve increments for A4 = a4 Hz at the given sample rate. */
    void setTuning (double a4, const juce::dsp::ProcessSpec& spec) noexcept;
    /** setTuning() at a new sample rate, keeping the tuning. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept { setTuning (tuning, spec); }
    /** Another temperament: new increments from the next advance, the phases
        running on, so the change makes no click. A ratio beyond four octaves
        of A is limited to that; one that is no number leaves its master as it was. */
    void setRatios (const Ratios& newRatios) noexcept;

    /** Per sample: every phase advances by trunc(increment * ratio); the truncated
        steps stay readable through scaledIncrement() for the voices. */
    void advance (double ratio) noexcept;
    /** n calls of advance (ratio) at once: a steady ratio takes the same step every sample. */
    void advanceSteadily (double ratio, int n) noexcept;
    /** advance (ratios[j]) for j = 0 .. n-1, keeping each sample's phases and
        steps: row j of phaseRows and stepRows (twelve entries each) holds what
        phaseOf() and scaledIncrement() give after that sample's advance. */
    void advanceInto (const double* ratios, int n, std::uint64_t* phaseRows, std::uint64_t* stepRows) noexcept;

    std::uint32_t phaseOf (int k) const noexcept { return phase[(size_t) k]; }
    std::uint32_t incrementOf (int k) const noexcept { return increment[(size_t) k]; }
    /** The step master k took on the last advance. */
    std::uint32_t scaledIncrement (int k) const noexcept { return scaled[(size_t) k]; }
    double getTuning() const noexcept { return tuning; }
    const Ratios& getRatios() const noexcept { return ratios; }

private:
    using Steps = std::array<std::uint32_t, kNumMasters>;
    /** Each master's step at this ratio: trunc(increment * ratio). Inline:
        the per-sample loops of advance() and advanceInto() take it every sample. */
    void stepsAt (double ratio, Steps& steps) const noexcept
    {
        // Without vibrato the ratio is exactly 1: increment * 1.0 is the increment itself.
        if (ratio == 1.0)
        {
            steps = increment;
            return;
        }
        for (size_t k = 0; k < steps.size(); ++k)
            steps[k] = (std::uint32_t) (std::uint64_t) ((double) increment[k] * ratio);
    }

    std::array<std::uint32_t, kNumMasters> phase {};
    std::array<std::uint32_t, kNumMasters> increment {};
    std::array<std::uint32_t, kNumMasters> scaled {};
    Ratios ratios = equalTemperament();
    double tuning = 440.0;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
};
} // namespace veltrane
