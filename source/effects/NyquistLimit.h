#pragma once

namespace veltrane
{
/** The highest share of the sample rate any filter of the instrument is
    tuned to. The bilinear designs take tan (pi f / fs), which grows without
    bound towards half the rate and turns negative past it: a low-pass asked
    for 4.5 kHz at 8 kHz would get a pole outside the unit circle and howl.
    0.49 keeps every tangent finite and positive (and inside the range our
    tangent is built for), and at 44.1 kHz it lies above the 20 kHz top of the
    audible band, so only the lowest rates ever meet it: there a low-pass
    passes nearly everything, a high-pass nearly nothing, and a band-pass
    rings just below the top, as each would with its frequency out of reach. */
inline constexpr double kHighestCutoffShare = 0.49;

/** hz, or the highest frequency a filter may take at this rate when hz lies above it. */
inline double belowNyquist (double hz, double sampleRate) noexcept
{
    const double ceiling = kHighestCutoffShare * sampleRate;
    return hz < ceiling ? hz : ceiling;
}
} // namespace veltrane
