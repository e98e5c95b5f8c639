#pragma once

namespace veltrane
{
/** Whether stages whose input is silent and whose state is at rest are
    skipped (the default). Turning it off runs every stage on every sample;
    the tests do that to prove both ways give the same samples. */
inline bool& silenceSkippingEnabled() noexcept
{
    static bool enabled = true;
    return enabled;
}

/** Whether a block may be skipped as silence: skipping is on and every sample
    is exactly zero (the smallest tail of a ringing stage is not). */
inline bool isSilent (const double* x, int n) noexcept
{
    if (! silenceSkippingEnabled())
        return false;
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0)
            return false;
    return true;
}
} // namespace veltrane
