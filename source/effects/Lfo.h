#pragma once

#include "dsp/Math.h"
#include "effects/LfoReadouts.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace veltrane
{
/** The one low-frequency oscillator of the instrument: a phase-distorted sine
    and a skewed triangle, both shaped by one asymmetry control.

    Its owner prepares it with its own spec (which restarts the phase) and
    sets the rate and the shape in its control-rate load. Per sample it calls
    advanceLfo() first, then reads at fixed offsets. */
class Lfo
{
public:
    /** Takes the owner's sample rate and restarts the phase; the step waits for the owner's next setFrequency(). */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        phase = 0.0;
    }

    /** The rate in Hz, as a step at the prepared sample rate. */
    void setFrequency (double hz) noexcept
    {
        frequency = hz;
        increment = hz * kTwoPi / sampleRate;
    }

    /** The step itself, in radians per sample; one of more than a whole cycle wraps. */
    void setIncrement (double radiansPerSample) noexcept
    {
        increment = radiansPerSample;
        frequency = radiansPerSample * sampleRate / kTwoPi;
    }

    /** The shape: 0.5 is the plain sine and the symmetric triangle. */
    void setAsymmetry (double a) noexcept { asymmetry = a; }

    double getFrequency() const noexcept { return frequency; }
    /** Radians, in [0, 2pi) for any non-negative step. */
    double getPhase() const noexcept { return phase; }

    // Inline: every modulated effect reads these once or more per sample.
    inline double sine (double offset) const noexcept;
    inline double triangle (double offset) const noexcept;
    inline void advanceLfo() noexcept;

    /** The LFOs that a stretch of silence moves, and nothing else. One LFO's
        steps form a chain, each add waiting for the one before; gathered,
        several chains run side by side, each with exactly its own operations. */
    class Group
    {
    public:
        static constexpr int kCapacity = 16;
        void add (Lfo& lfo) noexcept
        {
            jassert (count < kCapacity);
            if (count < kCapacity)
                members[(size_t) count++] = &lfo;
        }
        /** n steps of advanceLfo() on every member: the phases they would reach one after the other. */
        void advance (int n) noexcept;

    private:
        std::array<Lfo*, kCapacity> members {};
        int count = 0;
    };

    /** n steps of advanceLfo(), keeping the phase after each: a block's
        sweep is then read all at once by sines(). */
    void advancePhases (double* phases, int n) noexcept
    {
        // advanceLfo() step for step, on a copy of the phase: kept in a
        // register, each add waits only for the last, not for a store and a
        // load through memory the output might share.
        double p = phase;
        const double step = increment;
        for (int i = 0; i < n; ++i)
        {
            p += step;
            if (p >= kTwoPi)
            {
                p -= kTwoPi;
                if (p >= kTwoPi)
                    p = std::fmod (p, kTwoPi);
            }
            phases[i] = p;
        }
        phase = p;
    }

    /** sine (offset) at each of n phases from advancePhases(), several per
        instruction: the same bits as sine() would give at each. The output
        may be the phase array itself. */
    void sines (const double* phases, double offset, double* out, int n) const noexcept;

    /** triangle (offset) at each of n phases from advancePhases(). */
    void triangles (const double* phases, double offset, double* out, int n) const noexcept;

private:
    static double wrapPhase (double a) noexcept { return lfo::wrapPhase (a); }

    double triangleAt (double unwrapped) const noexcept { return lfo::triangleOfWrapped (wrapPhase (unwrapped), triangleCorner()); }

    /** Where the triangle turns, as a share of the cycle. */
    double triangleCorner() const noexcept { return asymmetry < 0.01 ? 0.01 : (asymmetry > 0.99 ? 0.99 : asymmetry); }

    /** The rare step of more than a whole cycle, out of line. */
    void wrapLargeStep() noexcept;

    double sampleRate = 48000.0;
    double frequency = 1.0;
    double phase = 0.0;     // radians, kept in [0, 2pi) by advanceLfo() for any non-negative increment
    double increment = 0.0; // radians per sample
    double asymmetry = 0.5; // 0.5 is the neutral shape
};

inline double Lfo::sine (double offset) const noexcept
{
    const double a = wrapPhase (phase + offset);
    if (asymmetry == 0.5)
        return math::sin (a);
    // Bending the phase by a cosine moves the zero crossings but not the peaks.
    return math::sin (a + math::cos (a) * (asymmetry - 0.5));
}

inline double Lfo::triangle (double offset) const noexcept
{
    return triangleAt (phase + offset);
}

inline void Lfo::advanceLfo() noexcept
{
    phase += increment;
    if (phase >= kTwoPi)
    {
        phase -= kTwoPi;
        if (phase >= kTwoPi)
            wrapLargeStep();
    }
}
} // namespace veltrane
