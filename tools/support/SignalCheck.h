#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace veltrane
{
/** What a host must never receive from the instrument: a sample that is not a
    number or infinite (it poisons every effect after it), one above full
    scale (the output stage promises at most 1.0), or a subnormal (which costs
    the host's own processing dearly). Also keeps the peak, so a check can tell
    silence from sound. */
struct SignalCheck
{
    long samples = 0;
    long nonFinite = 0;
    long overFullScale = 0;
    long subnormal = 0;
    double peak = 0.0;
    double sumOfSquares = 0.0;

    template <typename Sample>
    void add (const Sample* data, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const Sample x = data[i];
            if (! std::isfinite (x))
            {
                ++nonFinite;
                continue;
            }

            const double magnitude = std::abs ((double) x);
            if (magnitude > 1.0)
                ++overFullScale;
            if (std::fpclassify (x) == FP_SUBNORMAL)
                ++subnormal;
            if (magnitude > peak)
                peak = magnitude;
            sumOfSquares += magnitude * magnitude;
        }
        samples += count;
    }

    void merge (const SignalCheck& other) noexcept
    {
        samples += other.samples;
        nonFinite += other.nonFinite;
        overFullScale += other.overFullScale;
        subnormal += other.subnormal;
        peak = std::max (peak, other.peak);
        sumOfSquares += other.sumOfSquares;
    }

    bool clean() const noexcept { return nonFinite == 0 && overFullScale == 0 && subnormal == 0; }

    double rms() const noexcept { return samples > 0 ? std::sqrt (sumOfSquares / (double) samples) : 0.0; }

    /** "peak -6.1 dBFS, rms -21.0 dBFS" and any faults, for a report line. */
    std::string describe() const
    {
        auto dB = [] (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -std::numeric_limits<double>::infinity(); };
        char text[160];
        std::snprintf (text, sizeof (text), "peak %.1f dBFS, rms %.1f dBFS", dB (peak), dB (rms()));
        std::string result (text);
        if (nonFinite > 0)
            result += ", " + std::to_string (nonFinite) + " non-finite";
        if (overFullScale > 0)
            result += ", " + std::to_string (overFullScale) + " above 1.0";
        if (subnormal > 0)
            result += ", " + std::to_string (subnormal) + " subnormal";
        return result;
    }
};
} // namespace veltrane
