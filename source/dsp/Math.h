#pragma once

#include "dsp/MathConstants.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

/** The instrument's own transcendental functions, one value at a time.

    They give the same bits on every processor and every SIMD target: the
    vector forms (dsp/Math-inl.h for Highway kernels, dsp/MathArrays.h for
    whole arrays) run exactly the operations these run, in the same order,
    from one source (dsp/MathKernels.inc). libm does not promise that: glibc
    picks other code on processors with FMA, and its results differ now and
    then in the last bit.

    Accuracy: within each function's domain below, every result is
    faithfully rounded (less than one ulp from the exact value), so it is the
    correctly rounded double or its neighbour. tests/dsp/MathAccuracyTest.cpp
    sweeps millions of arguments against 80-bit references: the largest
    errors found are 0.80 ulp for sin and cos, 0.65 for tan and 0.50 to 0.58
    for the others; 0.02 to 1.5 % of the results are not the correctly
    rounded double.
    The domains cover what the instrument computes with room to spare: LFO
    phases, filter tangents up to 0.49 of the sample rate, levels in dB,
    pitch and cutoff ratios, coefficients, the limiter's gain curve and the
    output saturation. Outside them the functions stay safe: no undefined
    behaviour, NaN in gives NaN out, infinities and signed zeros follow C99,
    and sin and cos stay within [-1, 1] for any finite argument.

    Under JUCE's ScopedNoDenormals (flush to zero) subnormal inputs read as
    zero and subnormal results come out as zero, identically in every form. */
namespace veltrane::math
{
namespace detail
{
    /** Plain doubles for the shared algorithms: every operation here is exact
        (comparisons, selects, bit moves); the rounding ones are the C++
        operators on double, which the algorithms use directly. */
    struct ScalarOps
    {
        using V = double;
        using M = bool;
        using U = std::uint64_t;

        static V c (double v) noexcept { return v; }
        static U cu (std::uint64_t v) noexcept { return v; }

        static M lt (V a, V b) noexcept { return a < b; }
        static M gt (V a, V b) noexcept { return a > b; }
        static M ge (V a, V b) noexcept { return a >= b; }
        static M eq (V a, V b) noexcept { return a == b; }
        static M mand (M a, M b) noexcept { return a && b; }
        static M mor (M a, M b) noexcept { return a || b; }
        static M mxor (M a, M b) noexcept { return a != b; }
        static M mnot (M a) noexcept { return ! a; }
        static bool allOf (M a) noexcept { return a; }
        static V select (M m, V a, V b) noexcept { return m ? a : b; }

        static U bits (V v) noexcept
        {
            U u;
            std::memcpy (&u, &v, sizeof u);
            return u;
        }
        static V fromBits (U u) noexcept
        {
            V v;
            std::memcpy (&v, &u, sizeof v);
            return v;
        }
        static U andU (U a, U b) noexcept { return a & b; }
        static U orU (U a, U b) noexcept { return a | b; }
        static U xorU (U a, U b) noexcept { return a ^ b; }
        static U addU (U a, U b) noexcept { return a + b; }
        static U subU (U a, U b) noexcept { return a - b; }
        static U shl52 (U a) noexcept { return a << 52; }
        static U shr52 (U a) noexcept { return a >> 52; }
        static M testU (U a, U bit) noexcept { return (a & bit) != 0; }
    };

// Inlined into every caller, even one compiled for another instruction set
// (a Highway kernel for AVX2, say): the code then uses that set's registers,
// but still only the operations written here, in their order.
#if defined(__GNUC__)
#define VELTRANE_MATH_INLINE inline __attribute__ ((always_inline))
#else
#define VELTRANE_MATH_INLINE inline
#endif
#include "dsp/MathKernels.inc"
} // namespace detail

/** sin x. Domain: |x| <= 2^20 (the LFOs use about -0.4 to 2 pi + 0.4).
    Beyond it a value in [-1, 1]; NaN for infinities. */
VELTRANE_MATH_INLINE double sin (double x) noexcept { return detail::kernel::sinOrCos<detail::ScalarOps> (x, false); }

/** cos x. Domain: |x| <= 2^20, as sin. */
VELTRANE_MATH_INLINE double cos (double x) noexcept { return detail::kernel::sinOrCos<detail::ScalarOps> (x, true); }

struct SinCos
{
    double sin, cos;
};

/** sin x and cos x at the price of one: the same bits as sin(x) and cos(x). */
VELTRANE_MATH_INLINE SinCos sincos (double x) noexcept
{
    const auto p = detail::kernel::sinCos<detail::ScalarOps> (x);
    return { p.sin, p.cos };
}

/** tan x. Domain: |x| <= 2^20, where tan is finite (filters use
    pi fc / fs for fc up to 0.49 fs: 0 to 1.54). Outside it, finite for
    finite x; NaN for infinities. */
VELTRANE_MATH_INLINE double tan (double x) noexcept { return detail::kernel::tan<detail::ScalarOps> (x); }

/** tanh x. Domain: every double, as std::tanh: +-1 at infinities and from
    |x| > 19.1, tanh(-0) = -0. */
VELTRANE_MATH_INLINE double tanh (double x) noexcept { return detail::kernel::tanh<detail::ScalarOps> (x); }

/** e^x. Domain: -708.39 <= x <= 709.78 (normal results); below, gradual
    underflow to +0 from -745.2; above, +inf. Coefficients use e^x of
    -16 to 0, the phaser sweep 0 to 3.5. */
VELTRANE_MATH_INLINE double exp (double x) noexcept { return detail::kernel::exp<detail::ScalarOps> (x); }

/** 2^x. Domain: -1022 <= x <= 1023.99 (normal results), 0 and +inf
    beyond. Pitch and cutoff ratios use -4 to 5; 2^k is exact. */
VELTRANE_MATH_INLINE double exp2 (double x) noexcept { return detail::kernel::exp2<detail::ScalarOps> (x); }

/** 10^x. Domain: -307.6 <= x <= 308.25 (normal results), 0 and +inf
    beyond. Levels use 10^(dB/20) for -100 to +10 dB: -5 to 0.5. */
VELTRANE_MATH_INLINE double exp10 (double x) noexcept { return detail::kernel::exp10<detail::ScalarOps> (x); }

/** ln x. Domain: every x > 0, subnormals included; ln 0 = -inf,
    ln x = NaN for x < 0, ln inf = inf, ln 1 = +0. */
VELTRANE_MATH_INLINE double log (double x) noexcept { return detail::kernel::log<detail::ScalarOps> (x); }

/** x^y. Domain: x > 0 and |y log2 x| <= 256 (results between 2^-256 and
    2^256), which holds levels (10^(dB/20)), pitch ratios (2^(semitones/12))
    and the limiter's (y/threshold)^(1/ratio - 1): there the largest error
    found is 0.56 ulp. Past it the logarithm's error (about 2^-64) is
    multiplied by y ln x: up to the ends of the normal range the error
    reaches about 0.95 ulp, still at most one double from the correctly
    rounded result.
    Zeros, infinities, NaN and negative x follow C99 (pow(x, 0) = 1,
    pow(1, y) = 1, pow(-8, 3) = -512, pow(-8, 0.5) = NaN). */
VELTRANE_MATH_INLINE double pow (double x, double y) noexcept { return detail::kernel::pow<detail::ScalarOps> (x, y); }
} // namespace veltrane::math

#undef VELTRANE_MATH_INLINE
