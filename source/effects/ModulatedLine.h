#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrane
{
/** The delay line of every modulated effect: one channel, third-order Lagrange
    interpolation between samples, delays given in samples.

    It computes exactly what juce::dsp::DelayLine<double, Lagrange3rd> computes
    on one channel (the same buffer size, write and read positions, delay
    limits and interpolation formula in the same order), inline, and it counts
    the zeros written last, so that an effect whose line holds only silence can
    skip its work and still move the line on exactly. */
class ModulatedLine
{
public:
    explicit ModulatedLine (int maxDelaySamples = 0) { setMaximumDelayInSamples (maxDelaySamples); }

    /** Resizes (allocates) and clears the line. Not for the audio thread. */
    void setMaximumDelayInSamples (int maxDelaySamples)
    {
        totalSize = std::max (4, maxDelaySamples + 1);
        buffer.assign ((size_t) totalSize, 0.0);
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void reset() noexcept
    {
        writePos = readPos = 0;
        std::fill (buffer.begin(), buffer.end(), 0.0);
        zeroRun = totalSize;
    }

    void pushSample (double x) noexcept
    {
        buffer[(size_t) writePos] = x;
        writePos = writePos == 0 ? totalSize - 1 : writePos - 1; // (writePos + size - 1) mod size
        zeroRun = x == 0.0 ? std::min (zeroRun + 1, totalSize) : 0;
    }

    /** The sample delayInSamples behind, Lagrange-interpolated; a negative or NaN delay keeps the last one. */
    double popSample (double delayInSamples) noexcept
    {
        if (delayInSamples >= 0)
            setDelay (delayInSamples);

        int index1 = readPos + delayInt;
        int index2 = index1 + 1;
        int index3 = index2 + 1;
        int index4 = index3 + 1;
        // Every index stays at or below twice the size (the delay is limited
        // to the line), so at most two subtractions give the remainder.
        if (index4 >= totalSize)
        {
            index1 = wrap (index1);
            index2 = wrap (index2);
            index3 = wrap (index3);
            index4 = wrap (index4);
        }

        const double value1 = buffer[(size_t) index1];
        const double value2 = buffer[(size_t) index2];
        const double value3 = buffer[(size_t) index3];
        const double value4 = buffer[(size_t) index4];

        const double d1 = delayFrac - 1.0;
        const double d2 = delayFrac - 2.0;
        const double d3 = delayFrac - 3.0;

        const double c1 = -d1 * d2 * d3 / 6.0;
        const double c2 = d2 * d3 * 0.5;
        const double c3 = -d1 * d3 * 0.5;
        const double c4 = d1 * d2 / 6.0;

        readPos = readPos == 0 ? totalSize - 1 : readPos - 1;
        return value1 * c1 + delayFrac * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    /** True when the last `samples` samples written were all exactly zero
        (any number of samples once the whole line holds zeros). */
    bool holdsOnlyZerosFor (double samples) const noexcept { return zeroRun >= totalSize || (double) zeroRun >= samples; }
    bool holdsOnlyZeros() const noexcept { return zeroRun >= totalSize; }

    /** What n push-then-pop (or pop-then-push) steps with zero input would do
        to the line: the positions move on and the cells passed hold zeros. */
    void skipZeros (int n) noexcept
    {
        if (zeroRun < totalSize)
        {
            int pos = writePos;
            const int count = std::min (n, totalSize);
            for (int i = 0; i < count; ++i)
            {
                buffer[(size_t) pos] = 0.0;
                pos = pos == 0 ? totalSize - 1 : pos - 1;
            }
            zeroRun = std::min (totalSize, zeroRun + n);
        }
        const int step = n % totalSize;
        writePos = (writePos + totalSize - step) % totalSize;
        readPos = (readPos + totalSize - step) % totalSize;
    }

private:
    int wrap (int index) const noexcept
    {
        index -= index >= totalSize ? totalSize : 0;
        return index - (index >= totalSize ? totalSize : 0);
    }

    void setDelay (double newDelay) noexcept
    {
        const double upperLimit = (double) getMaximumDelayInSamples();
        delay = newDelay < 0.0 ? 0.0 : (upperLimit < newDelay ? upperLimit : newDelay);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (double) delayInt;
        if (delayInt >= 1)
        {
            delayFrac++;
            delayInt--;
        }
    }

    std::vector<double> buffer;
    int writePos = 0, readPos = 0;
    double delay = 0.0, delayFrac = 0.0;
    int delayInt = 0, totalSize = 4;
    int zeroRun = 4;
};
} // namespace veltrane
