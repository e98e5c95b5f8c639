#include "effects/Lfo.h"

#include "dsp/MathArrays.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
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
