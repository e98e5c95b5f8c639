#include "effects/Lfo.h"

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

void Lfo::sines (const double* phases, double offset, double* out, int n) const noexcept
{
    lfo::wrapPhases (phases, offset, out, n);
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
    lfo::wrapPhases (phases, offset, out, n);
    lfo::trianglesOfWrapped (out, triangleCorner(), out, n);
}
} // namespace veltrane
