#pragma once

// Small measuring instruments shared by the effect tests: test signals, and a
// way to read the instantaneous delay of a modulated line from its output.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace veltrane::test
{
inline std::vector<double> sineWave (double hz, double sampleRate, int numSamples, double amplitude = 1.0)
{
    std::vector<double> x ((size_t) numSamples);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / sampleRate);
    return x;
}

/** Deterministic white noise in [-amplitude, amplitude]. */
inline std::vector<double> noise (int numSamples, double amplitude = 1.0, std::uint32_t seed = 1)
{
    std::vector<double> x ((size_t) numSamples);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * ((double) (seed >> 8) / 8388608.0 - 1.0);
    }
    return x;
}

/** First index at which |x| exceeds threshold, or -1. */
inline int onset (const std::vector<double>& x, double threshold, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}

/** Instantaneous delay of a modulated line, per channel, in milliseconds.

    A third-order Lagrange read reproduces a straight line exactly, so feeding
    the ramp x[n] = n turns every output sample into n minus the delay used at
    that sample. The first samples, read before the ramp filled the line, are
    not meaningful. */
struct DelayTrace
{
    std::vector<double> left, right;
};

template <typename Effect>
DelayTrace traceDelay (Effect& effect, double sampleRate, int numSamples, double extraLagSamples = 0.0)
{
    DelayTrace t;
    t.left.resize ((size_t) numSamples);
    t.right.resize ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        double l = (double) n, r = (double) n;
        effect.process (l, r);
        t.left[(size_t) n] = ((double) n - l - extraLagSamples) * 1000.0 / sampleRate;
        t.right[(size_t) n] = ((double) n - r - extraLagSamples) * 1000.0 / sampleRate;
    }
    return t;
}

/** Share of the time a modulation trace spends in the outer 15 % at either
    end of its range: about 0.51 for a sine, 0.30 for a symmetric triangle. */
inline double timeNearExtremes (const std::vector<double>& trace, size_t from, size_t to)
{
    const auto [lo, hi] = std::minmax_element (trace.begin() + (long) from, trace.begin() + (long) to);
    const double mid = (*lo + *hi) * 0.5, half = (*hi - *lo) * 0.5;
    size_t count = 0;
    for (size_t i = from; i < to; ++i)
        count += std::abs ((trace[i] - mid) / half) > 0.7 ? 1 : 0;
    return (double) count / (double) (to - from);
}
} // namespace veltrane::test
