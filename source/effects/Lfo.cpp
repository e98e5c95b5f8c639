#include "effects/Lfo.h"

#include "dsp/MathArrays.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
void Lfo::Group::advance (int n) noexcept
{
    // Four chains at a time stay in registers; the wrap's branch is taken
    // once a cycle, so it costs next to nothing.
    constexpr int kWidth = 4;
    for (int first = 0; first < count; first += kWidth)
    {
        const int m = std::min (kWidth, count - first);
        double phase[kWidth] {}, step[kWidth] {};
        for (int k = 0; k < m; ++k)
        {
            phase[k] = members[(size_t) (first + k)]->phase;
            step[k] = members[(size_t) (first + k)]->increment;
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < kWidth; ++k)
            {
                // advanceLfo(), operation for operation.
                phase[k] += step[k];
                if (phase[k] >= kTwoPi)
                {
                    phase[k] -= kTwoPi;
                    if (phase[k] >= kTwoPi)
                        phase[k] = std::fmod (phase[k], kTwoPi);
                }
            }
        for (int k = 0; k < m; ++k)
            members[(size_t) (first + k)]->phase = phase[k];
    }
}

void Lfo::wrapLargeStep() noexcept
{
    // A step of more than a whole cycle would otherwise let the phase climb
    // for ever, and every read-out's wrap loop would grow with it.
    phase = std::fmod (phase, kTwoPi);
}

void Lfo::wrapPhases (const double* phases, double offset, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = wrapPhase (phases[i] + offset);
}

void Lfo::sines (const double* phases, double offset, double* out, int n) const noexcept
{
    wrapPhases (phases, offset, out, n);
    if (asymmetry == 0.5)
    {
        math::sin (out, out, n);
        return;
    }

    // The bent sine, a + cos (a) (asymmetry - 0.5), a stretch at a time.
    constexpr int kStretch = 64;
    double bent[kStretch];
    for (int start = 0; start < n; start += kStretch)
    {
        const int count = std::min (kStretch, n - start);
        double* const a = out + start;
        math::cos (a, bent, count);
        for (int i = 0; i < count; ++i)
            bent[i] = a[i] + bent[i] * (asymmetry - 0.5);
        math::sin (bent, a, count);
    }
}

void Lfo::triangles (const double* phases, double offset, double* out, int n) const noexcept
{
    wrapPhases (phases, offset, out, n);
    for (int i = 0; i < n; ++i)
        out[i] = triangleOfWrapped (out[i]);
}
} // namespace veltrane
