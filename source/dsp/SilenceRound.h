#pragma once

namespace veltrane
{
/** A recursive filter's tail can end where flushed products stop its decay a
    little above the smallest normal number: its memory frozen, or flipping
    sign every sample. Silence then goes round the same two samples for ever,
    and a rest may skip it, as long as it lands on the same step of the round.

    For any filter with process (double) and sameMemoryAs (const Filter&). */

/** Whether two samples of silence bring the filter's memory back exactly where
    it is, and what those two samples put out. */
template <typename Filter>
bool silenceGoesRound (const Filter& filter, double& first, double& second) noexcept
{
    Filter next = filter;
    first = next.process (0.0);
    second = next.process (0.0);
    return next.sameMemoryAs (filter);
}

/** n samples of silence through a filter whose silence goes round. */
template <typename Filter>
void skipSilenceRounds (Filter& filter, int n) noexcept
{
    if (n % 2 != 0)
        filter.process (0.0);
}
} // namespace veltrane
