// The instrument's transcendental functions on Highway vectors, for kernels
// compiled once per SIMD target (include it after <hwy/highway.h> in a file
// that goes through hwy/foreach_target.h, like any Highway -inl.h header).
// Each lane gives exactly the bits of the scalar function of dsp/Math.h: both
// run dsp/MathKernels.inc. Domains and accuracy are documented there.
//
//   const hn::ScalableTag<double> d;
//   const auto s = veltrane::HWY_NAMESPACE::math::Sin (d, phase);
//
// Inside veltrane::HWY_NAMESPACE, `math::` names these; the scalar functions
// are then `veltrane::math::`.

// Per-target include guard: this header is read once for each target.
#if defined(VELTRANE_DSP_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELTRANE_DSP_MATH_INL_H_
#undef VELTRANE_DSP_MATH_INL_H_
#else
#define VELTRANE_DSP_MATH_INL_H_
#endif

#include "dsp/MathConstants.h"

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace veltrane
{
namespace HWY_NAMESPACE
{
namespace math
{
namespace detail
{
    namespace hn = hwy::HWY_NAMESPACE;

    /** Highway vectors for the shared algorithms: the same exact operations
        as detail::ScalarOps, lane-wise. No fused multiply-add and no
        reciprocal estimate is ever asked for. */
    template <class D>
    struct HighwayOps
    {
        using V = hn::Vec<D>;
        using M = hn::Mask<D>;
        using DU = hn::RebindToUnsigned<D>;
        using U = hn::Vec<DU>;

        static HWY_INLINE V c (double v) { return hn::Set (D(), v); }
        static HWY_INLINE U cu (std::uint64_t v) { return hn::Set (DU(), v); }

        static HWY_INLINE M lt (V a, V b) { return hn::Lt (a, b); }
        static HWY_INLINE M gt (V a, V b) { return hn::Gt (a, b); }
        static HWY_INLINE M ge (V a, V b) { return hn::Ge (a, b); }
        static HWY_INLINE M eq (V a, V b) { return hn::Eq (a, b); }
        static HWY_INLINE M mand (M a, M b) { return hn::And (a, b); }
        static HWY_INLINE M mor (M a, M b) { return hn::Or (a, b); }
        static HWY_INLINE M mxor (M a, M b) { return hn::Xor (a, b); }
        static HWY_INLINE M mnot (M a) { return hn::Not (a); }
        static HWY_INLINE bool allOf (M a) { return hn::AllTrue (D(), a); }
        static HWY_INLINE V select (M m, V a, V b) { return hn::IfThenElse (m, a, b); }

        static HWY_INLINE U bits (V v) { return hn::BitCast (DU(), v); }
        static HWY_INLINE V fromBits (U u) { return hn::BitCast (D(), u); }
        static HWY_INLINE U andU (U a, U b) { return hn::And (a, b); }
        static HWY_INLINE U orU (U a, U b) { return hn::Or (a, b); }
        static HWY_INLINE U xorU (U a, U b) { return hn::Xor (a, b); }
        static HWY_INLINE U addU (U a, U b) { return hn::Add (a, b); }
        static HWY_INLINE U subU (U a, U b) { return hn::Sub (a, b); }
        static HWY_INLINE U shl52 (U a) { return hn::ShiftLeft<52> (a); }
        static HWY_INLINE U shr52 (U a) { return hn::ShiftRight<52> (a); }
        static HWY_INLINE M testU (U a, U bit) { return hn::RebindMask (D(), hn::TestBit (a, bit)); }
    };

#define VELTRANE_MATH_INLINE HWY_INLINE
#include "dsp/MathKernels.inc"
#undef VELTRANE_MATH_INLINE
} // namespace detail

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Sin (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::sinOrCos<detail::HighwayOps<D>> (x, false);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Cos (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::sinOrCos<detail::HighwayOps<D>> (x, true);
}

/** Both at the price of one, the same bits as Sin and Cos. */
template <class D>
HWY_INLINE void SinCos (D, hwy::HWY_NAMESPACE::Vec<D> x, hwy::HWY_NAMESPACE::Vec<D>& s, hwy::HWY_NAMESPACE::Vec<D>& c)
{
    const auto p = detail::kernel::sinCos<detail::HighwayOps<D>> (x);
    s = p.sin;
    c = p.cos;
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Tan (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::tan<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Tanh (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::tanh<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Exp (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::exp<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Exp2 (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::exp2<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Exp10 (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::exp10<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Log (D, hwy::HWY_NAMESPACE::Vec<D> x)
{
    return detail::kernel::log<detail::HighwayOps<D>> (x);
}

template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> Pow (D, hwy::HWY_NAMESPACE::Vec<D> x, hwy::HWY_NAMESPACE::Vec<D> y)
{
    return detail::kernel::pow<detail::HighwayOps<D>> (x, y);
}
} // namespace math
} // namespace HWY_NAMESPACE
} // namespace veltrane
HWY_AFTER_NAMESPACE();

#endif // VELTRANE_DSP_MATH_INL_H_
