#pragma once

#include "dsp/Math.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace veltrane
{
/** The band-pass output of a state-variable TPT filter, computing exactly what
    juce::dsp::StateVariableTPTFilter<double> in band-pass mode computes on one
    channel, inline, with its memory visible; its coefficients are recomputed
    only when the cutoff or the resonance really changed. */
class StateVariableBandPass
{
public:
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        update();
        reset();
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    /** Retunes; the memory is kept. */
    void set (double cutoffHz, double newResonance) noexcept
    {
        if (cutoffHz == cutoff && newResonance == resonance)
            return;
        cutoff = cutoffHz;
        resonance = newResonance;
        update();
    }

    double getCutoffFrequency() const noexcept { return cutoff; }

    double processSample (double x) noexcept
    {
        const double yHP = h * (x - s1 * (g + R2) - s2);
        const double yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const double yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yBP;
    }

    bool isAtRest() const noexcept { return s1 == 0.0 && s2 == 0.0; }

private:
    void update() noexcept
    {
        g = math::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        R2 = 1.0 / resonance;
        h = 1.0 / (1.0 + R2 * g + g * g);
    }

    double g = 0.0, h = 0.0, R2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
    double sampleRate = 44100.0;
    double cutoff = 1000.0, resonance = 1.0 / std::sqrt (2.0);
};
} // namespace veltrane
