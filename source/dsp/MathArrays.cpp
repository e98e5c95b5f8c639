// The array forms of our transcendental functions, compiled once per SIMD
// target by Google Highway and chosen at run time.

#include "dsp/MathArrays.h"

#include <algorithm>

// Every x86 target Highway builds here: the baseline (plain SSE2 code: its
// one-lane SCALAR target with GCC before 12.3, its EMU128 emulation after),
// SSSE3, SSE4, AVX2 and AVX-512. The file is small, and each target the tests
// run proves once more that the bits never depend on the instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/MathArrays.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "dsp/Math-inl.h"

HWY_BEFORE_NAMESPACE();
namespace veltrane
{
namespace HWY_NAMESPACE
{
namespace
{
    namespace hn = hwy::HWY_NAMESPACE;

    /** f over n values: whole vectors, then the last few through one more
        vector padded with zeros, so that every value goes through the vector
        code. */
    template <class F>
    HWY_INLINE void mapArray (const double* x, double* out, int n, F f)
    {
        const hn::ScalableTag<double> d;
        const int lanes = (int) hn::Lanes (d);
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            hn::StoreU (f (d, hn::LoadU (d, x + i)), d, out + i);
        if (i < n)
        {
            HWY_ALIGN double buffer[hn::MaxLanes (d)] = {};
            std::copy (x + i, x + n, buffer);
            hn::Store (f (d, hn::Load (d, buffer)), d, buffer);
            std::copy (buffer, buffer + (n - i), out + i);
        }
    }
} // namespace

#define VELTRANE_MATH_ARRAY(Name, Function)                                                     \
    void Name (const double* x, double* out, int n)                                              \
    {                                                                                            \
        mapArray (x, out, n, [] (auto d, auto v) HWY_ATTR { return math::Function (d, v); });    \
    }

VELTRANE_MATH_ARRAY (SinArray, Sin)
VELTRANE_MATH_ARRAY (CosArray, Cos)
VELTRANE_MATH_ARRAY (TanArray, Tan)
VELTRANE_MATH_ARRAY (TanhArray, Tanh)
VELTRANE_MATH_ARRAY (ExpArray, Exp)
VELTRANE_MATH_ARRAY (Exp2Array, Exp2)
VELTRANE_MATH_ARRAY (Exp10Array, Exp10)
VELTRANE_MATH_ARRAY (LogArray, Log)
#undef VELTRANE_MATH_ARRAY

void SinCosArray (const double* x, double* sinOut, double* cosOut, int n)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    int i = 0;
    hn::Vec<decltype (d)> s, c;
    for (; i + lanes <= n; i += lanes)
    {
        math::SinCos (d, hn::LoadU (d, x + i), s, c);
        hn::StoreU (s, d, sinOut + i);
        hn::StoreU (c, d, cosOut + i);
    }
    if (i < n)
    {
        HWY_ALIGN double buffer[hn::MaxLanes (d)] = {};
        HWY_ALIGN double other[hn::MaxLanes (d)] = {};
        std::copy (x + i, x + n, buffer);
        math::SinCos (d, hn::Load (d, buffer), s, c);
        hn::Store (s, d, buffer);
        hn::Store (c, d, other);
        std::copy (buffer, buffer + (n - i), sinOut + i);
        std::copy (other, other + (n - i), cosOut + i);
    }
}

void PowArray (const double* x, const double* y, double* out, int n)
{
    const hn::ScalableTag<double> d;
    const int lanes = (int) hn::Lanes (d);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU (math::Pow (d, hn::LoadU (d, x + i), hn::LoadU (d, y + i)), d, out + i);
    if (i < n)
    {
        HWY_ALIGN double bx[hn::MaxLanes (d)] = {};
        HWY_ALIGN double by[hn::MaxLanes (d)] = {};
        std::copy (x + i, x + n, bx);
        std::copy (y + i, y + n, by);
        hn::Store (math::Pow (d, hn::Load (d, bx), hn::Load (d, by)), d, bx);
        std::copy (bx, bx + (n - i), out + i);
    }
}

void PowConstantArray (const double* x, double y, double* out, int n)
{
    mapArray (x, out, n, [y] (auto d, auto v) HWY_ATTR { return math::Pow (d, v, hn::Set (d, y)); });
}

const char* MathTargetName()
{
    return hwy::TargetName (HWY_TARGET);
}
} // namespace HWY_NAMESPACE
} // namespace veltrane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace veltrane::math
{
HWY_EXPORT (SinArray);
HWY_EXPORT (CosArray);
HWY_EXPORT (SinCosArray);
HWY_EXPORT (TanArray);
HWY_EXPORT (TanhArray);
HWY_EXPORT (ExpArray);
HWY_EXPORT (Exp2Array);
HWY_EXPORT (Exp10Array);
HWY_EXPORT (LogArray);
HWY_EXPORT (PowArray);
HWY_EXPORT (PowConstantArray);
HWY_EXPORT (MathTargetName);

void sin (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (SinArray) (x, out, n); }
void cos (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (CosArray) (x, out, n); }
void sincos (const double* x, double* s, double* c, int n) noexcept { HWY_DYNAMIC_DISPATCH (SinCosArray) (x, s, c, n); }
void tan (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (TanArray) (x, out, n); }
void tanh (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (TanhArray) (x, out, n); }
void exp (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (ExpArray) (x, out, n); }
void exp2 (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (Exp2Array) (x, out, n); }
void exp10 (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (Exp10Array) (x, out, n); }
void log (const double* x, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (LogArray) (x, out, n); }
void pow (const double* x, const double* y, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (PowArray) (x, y, out, n); }
void pow (const double* x, double y, double* out, int n) noexcept { HWY_DYNAMIC_DISPATCH (PowConstantArray) (x, y, out, n); }

namespace targets
{
    std::vector<std::int64_t> runnable()
    {
        // Highway's list of compiled and supported targets runs from its lowest bit
        // (the best target) up.
        return hwy::SupportedAndGeneratedTargets();
    }

    const char* name (std::int64_t target) noexcept { return hwy::TargetName (target); }

    const char* active() noexcept { return HWY_DYNAMIC_DISPATCH (MathTargetName)(); }

    Scoped::Scoped (std::int64_t target) noexcept { hwy::SetSupportedTargetsForTest (target); }

    Scoped::~Scoped() { hwy::SetSupportedTargetsForTest (0); }
} // namespace targets
} // namespace veltrane::math
#endif // HWY_ONCE
