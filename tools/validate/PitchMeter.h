#pragma once

#include <cmath>
#include <vector>

namespace veltrane::validate
{
/** The fundamental of a steady tone by the cumulative mean normalised
    difference (the YIN method): robust against the octave-stacked square
    waves of the instrument, whose spectrum has strong even partials that fool
    a plain autocorrelation peak. Returns 0 when no period is clear. */
inline double measurePitch (const float* x, int n, double sampleRate, double lowestHz = 40.0, double highestHz = 2500.0)
{
    const int maxLag = (int) (sampleRate / lowestHz);
    const int minLag = juce::jmax (2, (int) (sampleRate / highestHz));
    const int window = n - maxLag - 1;
    if (window <= maxLag)
        return 0.0;

    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
        {
            const double diff = (double) x[i] - (double) x[i + lag];
            sum += diff * diff;
        }
        d[(size_t) lag] = sum;
    }

    std::vector<double> normalised (d.size(), 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[(size_t) lag];
        normalised[(size_t) lag] = running > 0.0 ? d[(size_t) lag] * lag / running : 1.0;
    }

    constexpr double threshold = 0.1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (normalised[(size_t) lag] < threshold)
        {
            while (lag < maxLag && normalised[(size_t) lag + 1] < normalised[(size_t) lag])
                ++lag;

            // Parabola through the minimum and its neighbours: a fraction of a sample.
            const double a = normalised[(size_t) lag - 1], b = normalised[(size_t) lag], c = normalised[(size_t) lag + 1];
            const double denominator = a - 2.0 * b + c;
            const double shift = std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / ((double) lag + shift);
        }
    }
    return 0.0;
}
} // namespace veltrane::validate
