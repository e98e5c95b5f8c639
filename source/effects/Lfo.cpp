#include "effects/Lfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/MathArrays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace veltrane
{
namespace
{
    /** One advanceLfo(), operation for operation. */
    double stepOnce (double phase, double step) noexcept
    {
        phase += step;
        if (phase >= kTwoPi)
        {
            phase -= kTwoPi;
            if (phase >= kTwoPi)
                phase = std::fmod (phase, kTwoPi);
        }
        return phase;
    }

    /** 2^(biased - 1023), for a biased exponent of a normal number. */
    double powerOfTwo (std::uint64_t biased) noexcept
    {
        const std::uint64_t bits = biased << 52;
        double x = 0.0;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    /** n steps of advanceLfo() from phase, mostly in closed form.

        Within one binade [2^(e-1), 2^e) every double is a multiple of the same
        ulp u, so phase + step rounds to phase + s, where s is the step rounded
        to a multiple of u, whatever the phase: k steps land exactly on
        phase + k * s, a product and a sum that are themselves exact. That holds
        as long as every landing stays below the binade's top and below 2 pi
        (no wrap), and as long as the step does not fall exactly halfway
        between two multiples of u (a tie is broken by the phase's last bit).
        The step that crosses into the next binade or wraps, and every case the
        argument does not cover, is taken one by one as before. A slow sweep
        crosses a binade a few times a cycle, so a block of silence costs a
        handful of operations instead of a chain of one add per sample. */
    double advanceChain (double phase, double step, int n) noexcept
    {
        // A negative or a NaN step, or one of a cycle and more: one by one.
        if (! (step >= 0.0 && step < kTwoPi))
        {
            for (int i = 0; i < n; ++i)
                phase = stepOnce (phase, step);
            return phase;
        }

        // Far above the smallest normal number, u stays normal and exact.
        constexpr double kSmallestJumpingPhase = 0x1p-900;
        while (n > 0)
        {
            if (phase >= kSmallestJumpingPhase && phase < kTwoPi)
            {
                // The binade [2^b, 2^(b+1)) from the phase's exponent bits, without
                // a call into libm (a cold page of code for every block in a host).
                std::uint64_t bits = 0;
                std::memcpy (&bits, &phase, sizeof bits);
                const std::uint64_t exponent = bits >> 52; // positive and normal: the biased b
                const double binadeTop = powerOfTwo (exponent + 1);
                const double u = powerOfTwo (exponent - 52);
                const double landing = phase + step;
                if (landing < binadeTop)
                {
                    // Both subtractions are exact (Sterbenz): s is the rounded
                    // step and r what the rounding left of it.
                    const double s = landing - phase;
                    const double r = step - s;
                    if (std::abs (r) != 0.5 * u)
                    {
                        const double top = std::min (binadeTop, kTwoPi);
                        int k = n;
                        if (s > 0.0)
                        {
                            const double fit = std::floor ((top - phase) / s);
                            if (fit < (double) n)
                                k = (int) fit;
                            // The division may round up by one: every landing stays below the top.
                            while (k > 0 && ! (phase + (double) k * s < top))
                                --k;
                        }
                        phase += (double) k * s;
                        n -= k;
                        if (n == 0)
                            break;
                    }
                }
            }
            phase = stepOnce (phase, step);
            --n;
        }
        return phase;
    }
} // namespace

void Lfo::Group::advance (int n) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        auto& lfo = *members[(size_t) i];
        lfo.phase = advanceChain (lfo.phase, lfo.increment, n);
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
    // A phase and an offset from [0, 2pi) sum to less than 4pi: one
    // subtraction wraps the sum, exactly (half the sum <= 2pi <= the sum), as
    // wrapPhase() would. Two sums wrap per instruction, each by a choice
    // between the sum and the sum less 2pi; a pair with a sum outside that
    // range (a negative or larger offset, no number) takes wrapPhase()'s loops.
    // The output may be the phases themselves: each pair is read before it is written.
    int i = 0;
#if defined(__SSE2__)
    const __m128d off = _mm_set1_pd (offset);
    const __m128d zero = _mm_setzero_pd();
    const __m128d cycle = _mm_set1_pd (kTwoPi);
    const __m128d twoCycles = _mm_set1_pd (2.0 * kTwoPi);
    for (; i + 2 <= n; i += 2)
    {
        const __m128d a = _mm_add_pd (_mm_loadu_pd (phases + i), off);
        const __m128d outside = _mm_or_pd (_mm_cmpnge_pd (a, zero), _mm_cmpnlt_pd (a, twoCycles));
        if (_mm_movemask_pd (outside) != 0)
        {
            const double first = phases[i] + offset, second = phases[i + 1] + offset;
            out[i] = wrapPhase (first);
            out[i + 1] = wrapPhase (second);
            continue;
        }
        const __m128d past = _mm_cmpge_pd (a, cycle);
        const __m128d wrapped = _mm_sub_pd (a, cycle);
        _mm_storeu_pd (out + i, _mm_or_pd (_mm_and_pd (past, wrapped), _mm_andnot_pd (past, a)));
    }
#endif
    for (; i < n; ++i)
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
    int i = 0;
#if defined(__SSE2__)
    // triangleOfWrapped() on two phases per instruction: both slopes, then
    // the one the phase lies on, each lane with the scalar operations.
    const double c = asymmetry < 0.01 ? 0.01 : (asymmetry > 0.99 ? 0.99 : asymmetry);
    const __m128d cycle = _mm_set1_pd (kTwoPi);
    const __m128d corner = _mm_set1_pd (c);
    const __m128d rest = _mm_set1_pd (1.0 - c);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d two = _mm_set1_pd (2.0);
    for (; i + 2 <= n; i += 2)
    {
        const __m128d x = _mm_div_pd (_mm_loadu_pd (out + i), cycle);
        const __m128d rising = _mm_sub_pd (_mm_div_pd (_mm_mul_pd (two, x), corner), one);
        const __m128d falling = _mm_sub_pd (one, _mm_div_pd (_mm_mul_pd (two, _mm_sub_pd (x, corner)), rest));
        const __m128d up = _mm_cmpgt_pd (corner, x);
        _mm_storeu_pd (out + i, _mm_or_pd (_mm_and_pd (up, rising), _mm_andnot_pd (up, falling)));
    }
#endif
    for (; i < n; ++i)
        out[i] = triangleOfWrapped (out[i]);
}
} // namespace veltrane
