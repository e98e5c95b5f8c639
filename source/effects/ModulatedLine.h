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
        const auto w = weightsFor (delayFrac);
        const double y = interpolate (delayInt, delayFrac, w.c1, w.c2, w.c3, w.c4);
        stepRead();
        return y;
    }

    /** Where the reads of a block fall and how they interpolate: each read's
        whole-sample offset and the Lagrange weights of its fraction, the
        values popSample() computes for its delay, planned side by side
        before the samples that need them. */
    struct ReadPlan
    {
        static constexpr int kMaxReads = 256;
        double offset[kMaxReads], frac[kMaxReads], c1[kMaxReads], c2[kMaxReads], c3[kMaxReads], c4[kMaxReads];
    };

    /** The plan of n pops at these delays, as popSample() would take them (a
        negative or NaN delay keeps the last one); the line then keeps the
        last delay, as after those pops. n is at most ReadPlan::kMaxReads. */
    void planReads (const double* delays, int n, ReadPlan& plan) noexcept;

    /** planReads() for delays known to be positive (no NaN), on no line's
        state: the reads of several taps of one line. */
    void planTaps (const double* delays, int n, ReadPlan& plan) const noexcept;

    /** One tap of several on this line: the sample delayInSamples (not
        negative, not NaN) behind the read position, without stepping it or
        keeping the delay; what planTaps() and readPlanned() give for it. */
    double readTap (double delayInSamples) const noexcept
    {
        const auto p = positionOf (limitDelay (delayInSamples));
        const auto w = weightsFor (p.frac);
        return interpolate (p.whole, p.frac, w.c1, w.c2, w.c3, w.c4);
    }

    /** Read j of a plan at the current read position, without stepping it. */
    double readPlanned (const ReadPlan& plan, int j) const noexcept
    {
        return interpolate ((int) plan.offset[j], plan.frac[j], plan.c1[j], plan.c2[j], plan.c3[j], plan.c4[j]);
    }

    /** popSample() whose delay is read j of a plan. */
    double popPlanned (const ReadPlan& plan, int j) noexcept
    {
        const double y = readPlanned (plan, j);
        stepRead();
        return y;
    }

    /** Moves the read position one sample on (the step of every pop). */
    void stepRead() noexcept { readPos = readPos == 0 ? totalSize - 1 : readPos - 1; }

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
    struct Weights
    {
        double c1, c2, c3, c4;
    };

    /** The third-order Lagrange weights of a fraction in [0, 2). */
    static Weights weightsFor (double frac) noexcept
    {
        const double d1 = frac - 1.0;
        const double d2 = frac - 2.0;
        const double d3 = frac - 3.0;
        return { -d1 * d2 * d3 / 6.0, d2 * d3 * 0.5, -d1 * d3 * 0.5, d1 * d2 / 6.0 };
    }

    double interpolate (int offset, double frac, double c1, double c2, double c3, double c4) const noexcept
    {
        int index1 = readPos + offset;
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
        return value1 * c1 + frac * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    int wrap (int index) const noexcept
    {
        index -= index >= totalSize ? totalSize : 0;
        return index - (index >= totalSize ? totalSize : 0);
    }

    double limitDelay (double newDelay) const noexcept
    {
        const double upperLimit = (double) getMaximumDelayInSamples();
        return newDelay < 0.0 ? 0.0 : (upperLimit < newDelay ? upperLimit : newDelay);
    }

    struct Position
    {
        int whole;
        double frac;
    };

    /** Where a limited delay reads: from one sample on, a sample earlier with the fraction one more. */
    static Position positionOf (double limitedDelay) noexcept
    {
        Position p { static_cast<int> (std::floor (limitedDelay)), 0.0 };
        p.frac = limitedDelay - (double) p.whole;
        if (p.whole >= 1)
        {
            p.frac++;
            p.whole--;
        }
        return p;
    }

    void setDelay (double newDelay) noexcept
    {
        delay = limitDelay (newDelay);
        const auto p = positionOf (delay);
        delayInt = p.whole;
        delayFrac = p.frac;
    }

    std::vector<double> buffer;
    int writePos = 0, readPos = 0;
    double delay = 0.0, delayFrac = 0.0;
    int delayInt = 0, totalSize = 4;
    int zeroRun = 4;
};
} // namespace veltrane
