#pragma once

#include "dsp/Math.h"
#include "dsp/MathArrays.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
/** A first-order topology-preserving filter that computes exactly what
    juce::dsp::FirstOrderTPTFilter<double> computes on one channel (the same
    coefficient formula and the same per-sample operations), inline and with
    its memory visible, so that voices and the phaser can skip it in silence
    and process it lane by lane. */
class TptOnePole
{
public:
    enum class Type { lowpass, highpass, allpass };

    TptOnePole() noexcept { update(); }

    void setType (Type t) noexcept { type = t; }
    Type getType() const noexcept { return type; }

    /** Takes the sample rate, recomputes G for the stored cutoff and clears the memory. */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        update();
        s = 0.0;
    }

    void setCutoffFrequency (double hz) noexcept
    {
        cutoff = hz;
        update();
    }

    /** Moves to a cutoff whose G the owner already has from gForCutoff(). */
    void setCutoffFrequency (double hz, double g) noexcept
    {
        cutoff = hz;
        G = g;
    }

    /** The G setCutoffFrequency (hz) would compute at this filter's rate. */
    double gForCutoff (double hz) const noexcept { return gFor (hz, sampleRate); }

    double getCutoffFrequency() const noexcept { return cutoff; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getG() const noexcept { return G; }

    void reset() noexcept { s = 0.0; }

    double processSample (double x) noexcept
    {
        const double v = G * (x - s);
        const double y = v + s;
        s = y + v;
        switch (type)
        {
            case Type::lowpass:  return y;
            case Type::highpass: return x - y;
            case Type::allpass:  return 2 * y - x;
        }
        return y;
    }

    bool isAtRest() const noexcept { return s == 0.0; }

    // The memory, for owners that run many of these lane by lane and store them back.
    double state() const noexcept { return s; }
    void setState (double value) noexcept { s = value; }

    /** G for a cutoff at a sample rate, as the filter computes it. */
    static double gFor (double hz, double rate) noexcept
    {
        const double g = math::tan (juce::MathConstants<double>::pi * hz / rate);
        return g / (1 + g);
    }

    /** gFor() of n cutoffs at one rate, the tangents side by side: the same bits. */
    static void gFor (const double* hz, double rate, double* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = juce::MathConstants<double>::pi * hz[i] / rate;
        math::tan (out, out, n);
        for (int i = 0; i < n; ++i)
            out[i] = out[i] / (1 + out[i]);
    }

private:
    void update() noexcept { G = gFor (cutoff, sampleRate); }

    double G = 0.0;
    double s = 0.0;
    double sampleRate = 44100.0;
    double cutoff = 1000.0;
    Type type = Type::lowpass;
};
} // namespace veltrane
