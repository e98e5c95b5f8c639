// The LFOs' block read-outs, compiled once per SIMD target by Google Highway
// and chosen at run time, as the math arrays are.

#include "effects/LfoReadouts.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/LfoReadouts.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace veltrane
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// A phase and an offset from [0, 2pi) sum to less than 4pi: one subtraction
// wraps the sum, exactly (half the sum <= 2pi <= the sum), as wrapPhase()
// would. A vector holding a sum outside that range (a negative or larger
// offset, no number) takes wrapPhase()'s loops lane by lane.
void WrapPhases (const double* phases, double offset, double* out, int n)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    const auto off = hn::Set (d, offset);
    const auto cycle = hn::Set (d, kTwoPi);
    const auto twoCycles = hn::Set (d, 2.0 * kTwoPi);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const auto a = hn::Add (hn::LoadU (d, phases + i), off);
        if (! hn::AllTrue (d, hn::And (hn::Ge (a, hn::Zero (d)), hn::Lt (a, twoCycles))))
        {
            for (int k = i; k < i + lanes; ++k)
                out[k] = lfo::wrapPhase (phases[k] + offset);
            continue;
        }
        hn::StoreU (hn::IfThenElse (hn::Ge (a, cycle), hn::Sub (a, cycle), a), d, out + i);
    }
    for (; i < n; ++i)
        out[i] = lfo::wrapPhase (phases[i] + offset);
}

// triangleOfWrapped() lane by lane: both slopes, then the one the phase lies on.
void TrianglesOfWrapped (const double* wrapped, double corner, double* out, int n)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    const auto cycle = hn::Set (d, kTwoPi);
    const auto c = hn::Set (d, corner);
    const auto rest = hn::Set (d, 1.0 - corner);
    const auto one = hn::Set (d, 1.0);
    const auto two = hn::Set (d, 2.0);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const auto x = hn::Div (hn::LoadU (d, wrapped + i), cycle);
        const auto rising = hn::Sub (hn::Div (hn::Mul (two, x), c), one);
        const auto falling = hn::Sub (one, hn::Div (hn::Mul (two, hn::Sub (x, c)), rest));
        hn::StoreU (hn::IfThenElse (hn::Gt (c, x), rising, falling), d, out + i);
    }
    for (; i < n; ++i)
        out[i] = lfo::triangleOfWrapped (wrapped[i], corner);
}
} // namespace HWY_NAMESPACE
} // namespace veltrane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace veltrane::lfo
{
HWY_EXPORT (WrapPhases);
HWY_EXPORT (TrianglesOfWrapped);

void wrapPhases (const double* phases, double offset, double* out, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (WrapPhases) (phases, offset, out, n);
}

void trianglesOfWrapped (const double* wrapped, double corner, double* out, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (TrianglesOfWrapped) (wrapped, corner, out, n);
}
} // namespace veltrane::lfo
#endif
