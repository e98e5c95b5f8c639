// The read plans of the modulated lines: the Lagrange weights of a block of
// delays, compiled once per instruction set by Google Highway and chosen at
// run time. Each lane runs popSample's operations in their order, so every
// target gives the bits popSample gives.

#include "effects/ModulatedLine.h"

// The baseline, AVX2 and AVX-512, as for the voice lanes.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/ModulatedLine.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace veltrane
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** setDelay() and weightsFor() of n delays (none negative or NaN). The last
    vector may reach past n: the plan has room for whole vectors (its length
    is a multiple of every vector width), the delays may not, so their tail is
    read through a padded copy. */
void PlanLagrange (const double* delays, int n, double upperLimit, ModulatedLine::ReadPlan& plan)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    const auto zero = hn::Zero (d);
    const auto one = hn::Set (d, 1.0);
    const auto upper = hn::Set (d, upperLimit);
    const auto sign = hn::SignBit (d);

    for (int i = 0; i < n; i += lanes)
    {
        HWY_ALIGN double tail[hn::MaxLanes (d)] = {};
        const double* from = delays + i;
        if (i + lanes > n)
        {
            std::copy (delays + i, delays + n, tail);
            from = tail;
        }
        const auto x = hn::LoadU (d, from);
        const auto delay = hn::IfThenElse (hn::Lt (x, zero), zero, hn::IfThenElse (hn::Lt (upper, x), upper, x));
        auto whole = hn::Floor (delay);
        auto frac = hn::Sub (delay, whole);
        // From one sample on, the read starts a sample earlier with the fraction one more.
        const auto later = hn::Ge (whole, one);
        frac = hn::IfThenElse (later, hn::Add (frac, one), frac);
        whole = hn::IfThenElse (later, hn::Sub (whole, one), whole);

        const auto d1 = hn::Sub (frac, one);
        const auto d2 = hn::Sub (frac, hn::Set (d, 2.0));
        const auto d3 = hn::Sub (frac, hn::Set (d, 3.0));
        const auto minusD1 = hn::Xor (d1, sign); // -d1, as C++'s unary minus
        const auto six = hn::Set (d, 6.0);
        const auto half = hn::Set (d, 0.5);
        hn::StoreU (whole, d, plan.offset + i);
        hn::StoreU (frac, d, plan.frac + i);
        hn::StoreU (hn::Div (hn::Mul (hn::Mul (minusD1, d2), d3), six), d, plan.c1 + i);
        hn::StoreU (hn::Mul (hn::Mul (d2, d3), half), d, plan.c2 + i);
        hn::StoreU (hn::Mul (hn::Mul (minusD1, d3), half), d, plan.c3 + i);
        hn::StoreU (hn::Div (hn::Mul (d1, d2), six), d, plan.c4 + i);
    }
}
} // namespace HWY_NAMESPACE
} // namespace veltrane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace veltrane
{
HWY_EXPORT (PlanLagrange);

void ModulatedLine::planTaps (const double* delays, int n, ReadPlan& plan) const noexcept
{
    jassert (n <= ReadPlan::kMaxReads);
    HWY_DYNAMIC_DISPATCH (PlanLagrange) (delays, n, (double) getMaximumDelayInSamples(), plan);
}

void ModulatedLine::planReads (const double* delays, int n, ReadPlan& plan) noexcept
{
    planTaps (delays, n, plan);

    // A negative or NaN delay (only a broken setting gives one) keeps the read before it.
    int lastSet = -1;
    for (int j = 0; j < n; ++j)
    {
        if (delays[j] >= 0)
        {
            lastSet = j;
            continue;
        }
        if (lastSet < 0)
        {
            const auto w = weightsFor (delayFrac);
            plan.offset[j] = (double) delayInt;
            plan.frac[j] = delayFrac;
            plan.c1[j] = w.c1;
            plan.c2[j] = w.c2;
            plan.c3[j] = w.c3;
            plan.c4[j] = w.c4;
        }
        else
        {
            for (auto* row : { plan.offset, plan.frac, plan.c1, plan.c2, plan.c3, plan.c4 })
                row[j] = row[j - 1];
        }
    }
    if (lastSet >= 0)
        setDelay (delays[lastSet]);
}
} // namespace veltrane
#endif // HWY_ONCE
