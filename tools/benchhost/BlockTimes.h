#pragma once

// The worst blocks of a run. A musician hears one late block as a click, so
// the longest block matters as much as the average; the 99.9th percentile
// tells a single stray block (the machine preempting the thread) from a
// pattern (every onset, every patch load).

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane::bench
{
/** The value under which the given fraction of the values lie, interpolated
    linearly between the two nearest ranks (position fraction * (n - 1) in the
    sorted values; numpy's and R's default). Over a thousand blocks the 99.9th
    percentile then lies close to the second longest block, over two thousand
    close to the third: one stray block barely moves it, a few do. 0 for none. */
inline double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const double position = std::clamp (fraction, 0.0, 1.0) * (double) (values.size() - 1);
    const auto below = (size_t) std::floor (position);
    const auto above = std::min (below + 1, values.size() - 1);
    return values[below] + (position - (double) below) * (values[above] - values[below]);
}

/** The worst of a run's block times, in milliseconds. */
struct BlockTimes
{
    double longestMs = 0.0;
    double p999Ms = 0.0;
    int overDeadline = 0; // blocks that took longer than the time they play

    static BlockTimes of (const std::vector<double>& millis, double deadlineMs)
    {
        BlockTimes times;
        for (const double ms : millis)
        {
            times.longestMs = std::max (times.longestMs, ms);
            times.overDeadline += ms > deadlineMs ? 1 : 0;
        }
        times.p999Ms = percentile (millis, 0.999);
        return times;
    }
};
} // namespace veltrane::bench
