#pragma once

#include "effects/StateVariableBandPass.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace veltrane
{
/** The RESO formant resonator: three parallel resonant band-passes tuned from
    a table of 13 vowel-like patterns, a gain per band and a dry/wet mix.
    A mono insert; each section owns one. */
class ResonatorEffect
{
public:
    /** Raw snapshot values of the RESO parameters. */
    struct Settings
    {
        double lowGain = 1.0;  // ResLowGain
        double midGain = 1.0;  // ResMidGain
        double highGain = 1.0; // ResHighGain
        double dryWet = 0.5;   // ResDryWet
        double pattern = 3.0;  // ResPattern
    };

    static constexpr int kNumPatterns = 13;

    ResonatorEffect();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void loadParameters (const Settings& s) noexcept;
    /** Retunes the three bands (Hz) without clearing their state. */
    void setBands (double low, double mid, double high) noexcept;
    double processSample (double x) noexcept
    {
        double y = 0.0;
        for (size_t k = 0; k < 3; ++k)
            y += bands[k].processSample (x) * gains[k] * bandWeights[k];
        return (1.0 - dryWet) * x + dryWet * y;
    }

    /** Zero memory in all three bands: silence in gives silence out. */
    bool isAtRest() const noexcept
    {
        return bands[0].isAtRest() && bands[1].isAtRest() && bands[2].isAtRest() && std::isfinite (dryWet);
    }

    /** The band frequencies of a pattern row (low, mid, high), for tests and the panel. */
    std::array<double, 3> bandsOf (int row) const noexcept { return patternTable[(size_t) row]; }
    /** The pattern row used after the last load. */
    int currentRow() const noexcept { return row; }

private:
    std::array<StateVariableBandPass, 3> bands;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    double patternIndex = 0.0;
    std::array<double, 3> gains { 1.0, 1.0, 1.0 };
    std::array<double, 3> bandWeights { 1.0, 1.0, 1.0 };
    double dryWet = 0.5;
    std::array<std::array<double, 3>, kNumPatterns> patternTable {};
    int row = 3;
};
} // namespace veltrane
