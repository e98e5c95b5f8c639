#include "effects/Lfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
