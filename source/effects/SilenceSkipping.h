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
} // namespace veltrane
