#pragma once

/** The LFOs' read-outs over whole blocks of phases, several per instruction on
    the best SIMD target the processor offers (chosen at run time by Highway):
    each value the same bits as the one-phase forms give. */
namespace veltrane
{
inline constexpr double kTwoPi = 6.283185307179586;

namespace lfo
{
    /** A phase brought into [0, 2pi) by whole cycles, one at a time. */
    inline double wrapPhase (double a) noexcept
    {
        while (a >= kTwoPi)
            a -= kTwoPi;
        while (a < 0.0)
            a += kTwoPi;
        return a;
    }

    /** The skewed triangle at a wrapped phase: from -1 up to 1 at the corner
        (a share of the cycle, held to [0.01, 0.99]), then down again. */
    inline double triangleOfWrapped (double a, double corner) noexcept
    {
        const double x = a / kTwoPi;
        if (corner > x)
            return 2.0 * x / corner - 1.0;
        return 1.0 - 2.0 * (x - corner) / (1.0 - corner);
    }

    /** wrapPhase (phases[i] + offset) of n phases; out may be phases. */
    void wrapPhases (const double* phases, double offset, double* out, int n) noexcept;

    /** triangleOfWrapped() of n wrapped phases; out may be wrapped. */
    void trianglesOfWrapped (const double* wrapped, double corner, double* out, int n) noexcept;
} // namespace lfo
} // namespace veltrane
