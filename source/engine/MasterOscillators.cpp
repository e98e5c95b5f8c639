#include "engine/MasterOscillators.h"

#include "dsp/Math.h"

#include <cmath>

namespace veltrane
{
namespace
{
    // Beyond four octaves either way of A no scale of twelve notes has a
    // place; the bound keeps every increment far below half a cycle per sample.
    constexpr double kLowestRatio = 1.0 / 16.0;
    constexpr double kHighestRatio = 16.0;
} // namespace

MasterOscillators::Ratios MasterOscillators::equalTemperament() noexcept
{
    Ratios r {};
    for (int k = 0; k < kNumMasters; ++k)
        r[(size_t) k] = math::exp2 ((k - kMasterOfA) / 12.0);
    return r;
}

void MasterOscillators::setTuning (double a4, const juce::dsp::ProcessSpec& newSpec) noexcept
{
    tuning = a4;
    spec = newSpec;
    for (int k = 0; k < kNumMasters; ++k)
    {
        // Master k runs at a4/64 * ratio[k]: six octaves below the A4 octave.
        const double step = ratios[(size_t) k] * (a4 * 0.125) * 0.125 / spec.sampleRate * 4294967296.0;
        increment[(size_t) k] = (std::uint32_t) (std::uint64_t) std::trunc (step);
    }
}

void MasterOscillators::setRatios (const Ratios& newRatios) noexcept
{
    for (size_t k = 0; k < ratios.size(); ++k)
        if (std::isfinite (newRatios[k]))
            ratios[k] = juce::jlimit (kLowestRatio, kHighestRatio, newRatios[k]);
    setTuning (tuning, spec);
}

void MasterOscillators::advance (double ratio) noexcept
{
    stepsAt (ratio, scaled);
    for (size_t k = 0; k < phase.size(); ++k)
        phase[k] += scaled[k];
}

void MasterOscillators::advanceInto (const double* ratioOf, int n, std::uint64_t* phaseRows, std::uint64_t* stepRows) noexcept
{
    // The phases stay in a local copy for the whole run: the rows are written
    // from it, and the members only once at the end.
    Steps p = phase, s = scaled;
    for (int j = 0; j < n; ++j)
    {
        stepsAt (ratioOf[j], s);
        std::uint64_t* const phaseRow = phaseRows + (size_t) j * kNumMasters;
        std::uint64_t* const stepRow = stepRows + (size_t) j * kNumMasters;
        for (size_t k = 0; k < (size_t) kNumMasters; ++k)
        {
            p[k] += s[k];
            phaseRow[k] = p[k];
            stepRow[k] = s[k];
        }
    }
    phase = p;
    scaled = s;
}

void MasterOscillators::advanceSteadily (double ratio, int n) noexcept
{
    if (n <= 0)
        return;
    advance (ratio);
    // The phases wrap modulo 2^32, so n - 1 more equal steps are one product.
    for (size_t k = 0; k < phase.size(); ++k)
        phase[k] += (std::uint32_t) ((std::uint64_t) scaled[k] * (std::uint64_t) (n - 1));
}
} // namespace veltrane
