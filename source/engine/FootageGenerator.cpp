#include "engine/FootageGenerator.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kPhaseScale = 1.0 / 4294967296.0; // 2^-32
    constexpr double kSmoothingHz = 4000.0;

    // Two-sample polynomial band-limited step around an edge at phase 0.
    inline double blep (double u, double dt) noexcept
    {
        if (u < dt)
        {
            const double x = u / dt;
            return 2.0 * x - x * x - 1.0;
        }
        if (u > 1.0 - dt)
        {
            const double x = (u - 1.0) / dt;
            return x * x + 2.0 * x + 1.0;
        }
        return 0.0;
    }
} // namespace

FootageGenerator::FootageGenerator (int key, const std::uint32_t* phases) noexcept
    : pitchClass (key % 12),
      octaveBase (7 - (key - 6) / 12),
      masterPhases (phases),
      masterIndex ((pitchClass + 6) % 12)
{
    for (int r = -1; r <= 3; ++r)
    {
        const int s = r + 8 - octaveBase;
        const auto i = (size_t) (r + 1);
        squareShift[i] = s >= 0 ? s : 0;
        squareScale[i] = s >= 0 ? (double) (1 << s) : 0.0;
    }
}

void FootageGenerator::prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
{
    spec = newSpec;
    for (auto& filter : filters)
    {
        filter.prepare (spec);
        filter.highPass = false;
        filter.cutoff = kSmoothingHz;
        filter.setCoefficient (std::min (1.0, 1.0 - std::exp (-25132.741228718343 / spec.sampleRate)));
    }
}

const std::array<double, kNumFootages>& FootageGenerator::render (std::uint32_t increment) noexcept
{
    const std::uint32_t phase = masterPhases[masterIndex];
    const double d = (double) increment * kPhaseScale;

    // The five squares read the master phase shifted left by s bits: exact octaves, edge-aligned.
    double sq[5];
    for (size_t i = 0; i < 5; ++i)
    {
        double value = 0.0;
        if (squareScale[i] != 0.0)
        {
            // The fractional part of 2^s * phase is the phase shifted left by s bits, exactly.
            const double t = (double) (std::uint32_t) (phase << squareShift[i]) * kPhaseScale;
            const double dt = squareScale[i] * d;
            if (dt < 0.5) // at or above Nyquist an octave falls silent instead of aliasing
            {
                const double naive = t < 0.5 ? 1.0 : -1.0;
                double u2 = t + 0.5;
                if (u2 >= 1.0)
                    u2 -= 1.0;
                value = naive + blep (t, dt) - blep (u2, dt);
            }
        }
        sq[i] = value;
    }

    const double raw[kNumFootages] = {
        sq[0], sq[1], sq[2], sq[3], sq[4],
        (sq[0] + sq[1] / 2.0) / 1.5,
        (sq[1] + sq[2] / 2.0) / 1.5,
        (sq[2] + sq[3] / 2.0) / 1.5,
        (sq[3] + sq[4] / 2.0) / 1.5,
    };

    for (size_t i = 0; i < (size_t) kNumFootages; ++i)
        outputs[i] = filters[i].processLowPass (raw[i]);

    return outputs;
}
} // namespace veltrane
