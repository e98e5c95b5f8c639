// The worst-block figures of veltrane-benchhost: a percentile off by one rank
// would hide the very blocks the table exists to show, or blame a single
// stray block on the instrument.

#include "../../tools/benchhost/BlockTimes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veltrane::bench;

namespace
{
struct PercentileCase
{
    const char* name;
    std::vector<double> values;
    double fraction;
    double expected;
};

/** n blocks of 1 ms with the given number of 50 ms spikes spread among them. */
std::vector<double> blocksWithSpikes (int n, int spikes)
{
    std::vector<double> ms ((size_t) n, 1.0);
    for (int i = 0; i < spikes; ++i)
        ms[(size_t) (i * n / spikes)] = 50.0;
    return ms;
}

std::vector<double> oneToN (int n)
{
    std::vector<double> values;
    for (int i = n; i >= 1; --i) // descending: the order given must not matter
        values.push_back (i);
    return values;
}
} // namespace

TEST (BlockTimes, PercentilesOfKnownLists)
{
    const PercentileCase cases[] = {
        { "none", {}, 0.999, 0.0 },
        { "one value", { 7.5 }, 0.999, 7.5 },
        { "median of five, unsorted", { 5, 1, 4, 2, 3 }, 0.5, 3.0 },
        { "between ranks", { 5, 1, 4, 2, 3 }, 0.1, 1.4 },
        { "the lowest", { 5, 1, 4, 2, 3 }, 0.0, 1.0 },
        { "the highest", { 5, 1, 4, 2, 3 }, 1.0, 5.0 },
        { "99.9th of 1..1001 lands on a rank", oneToN (1001), 0.999, 1000.0 },
        { "99.9th of 1..2000", oneToN (2000), 0.999, 1998.001 },
        // One stray block in a thousand is the longest, not the percentile...
        { "one spike in 1001", blocksWithSpikes (1001, 1), 0.999, 1.0 },
        // ...but a fault that comes back is.
        { "two spikes in 1000", blocksWithSpikes (1000, 2), 0.999, 50.0 },
        { "ten spikes in 1875", blocksWithSpikes (1875, 10), 0.999, 50.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (percentile (c.values, c.fraction), c.expected, 1.0e-9) << c.name;
}

TEST (BlockTimes, LongestAndLateBlocksOfARun)
{
    auto ms = blocksWithSpikes (1000, 3);
    ms[10] = 10.7; // exactly at the deadline is in time
    ms[20] = 10.8;

    const auto times = BlockTimes::of (ms, 10.7);
    EXPECT_EQ (times.longestMs, 50.0);
    EXPECT_EQ (times.p999Ms, 50.0);
    EXPECT_EQ (times.overDeadline, 4);

    const auto calm = BlockTimes::of (blocksWithSpikes (1000, 0), 10.7);
    EXPECT_EQ (calm.longestMs, 1.0);
    EXPECT_EQ (calm.overDeadline, 0);
}
