#include "effects/Lfo.h"

#include <cmath>

namespace veltrane
{
namespace
{
    double wrapPhase (double a) noexcept
    {
        while (a >= kTwoPi)
            a -= kTwoPi;
        while (a < 0.0)
            a += kTwoPi;
        return a;
    }
} // namespace

double Lfo::sine (double offset) const noexcept
{
    const double a = wrapPhase (phase + offset);
    if (asymmetry == 0.5)
        return std::sin (a);
    // Bending the phase by a cosine moves the zero crossings but not the peaks.
    return std::sin (a + std::cos (a) * (asymmetry - 0.5));
}

double Lfo::triangle (double offset) const noexcept
{
    const double x = wrapPhase (phase + offset) / kTwoPi;
    const double c = asymmetry < 0.01 ? 0.01 : (asymmetry > 0.99 ? 0.99 : asymmetry);
    if (c > x)
        return 2.0 * x / c - 1.0;
    return 1.0 - 2.0 * (x - c) / (1.0 - c);
}

void Lfo::advanceLfo() noexcept
{
    phase += increment;
    if (phase >= kTwoPi)
    {
        phase -= kTwoPi;
        // A step of more than a whole cycle would otherwise let the phase
        // climb for ever, and every read-out's wrap loop would grow with it.
        if (phase >= kTwoPi)
            phase = std::fmod (phase, kTwoPi);
    }
}
} // namespace veltrane
