#pragma once

#include "dsp/SilenceRound.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** STRINGS TIMBRE: a tilt around 2.5 kHz that crossfades the Linkwitz-Riley
    low part and the remainder (input minus low part), so the two always add
    back to the input at equal gains. */
class StringsCrossover
{
public:
    StringsCrossover();

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Every control update: refresh the 2.5 kHz crossover; recompute the two
        gains when the timbre changed or on the first update. */
    void update (double stringsTimbre, bool timbreChanged) noexcept;

    double process (double x) noexcept
    {
        const double lp = lowPass (x);
        return (x - lp) * highGain + lp * lowGain;
    }

    /** Zero memory: silence in gives silence out. */
    bool isAtRest() const noexcept { return s1 == 0.0 && s2 == 0.0 && s3 == 0.0 && s4 == 0.0; }

    /** Whether two samples of silence would bring the memory back exactly
        where it is, and what those two samples would put out. */
    bool silenceCycles (double& first, double& second) const noexcept
    {
        return silenceGoesRound (*this, first, second);
    }
    /** n samples of silence through a memory that silenceCycles(). */
    void skipCycles (int n) noexcept { skipSilenceRounds (*this, n); }
    bool sameMemoryAs (const StringsCrossover& o) const noexcept
    {
        return s1 == o.s1 && s2 == o.s2 && s3 == o.s3 && s4 == o.s4;
    }

    double getLowGain() const noexcept { return lowGain; }
    double getHighGain() const noexcept { return highGain; }

private:
    /** The fourth-order Linkwitz-Riley low-pass, two cascaded state-variable
        sections, computing exactly what juce::dsp::LinkwitzRileyFilter<double>
        computes in low-pass mode on one channel. */
    double lowPass (double x) noexcept
    {
        const double yH = (x - (R2 + g) * s1 - s2) * h;
        const double yB = g * yH + s1;
        s1 = g * yH + yB;
        const double yL = g * yB + s2;
        s2 = g * yB + yL;

        const double yH2 = (yL - (R2 + g) * s3 - s4) * h;
        const double yB2 = g * yH2 + s3;
        s3 = g * yH2 + yB2;
        const double yL2 = g * yB2 + s4;
        s4 = g * yB2 + yL2;
        return yL2;
    }

    void updateCoefficients() noexcept;

    double sampleRate = 44100.0, cutoff = 2000.0;
    double g = 0.0, R2 = 0.0, h = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    double lowGain = 1.0, highGain = 1.0;
    bool firstUpdate = true;
};
} // namespace veltrane
