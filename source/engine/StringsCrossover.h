#pragma once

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
        const double lp = lowPass.processSample (0, x);
        return (x - lp) * highGain + lp * lowGain;
    }

    double getLowGain() const noexcept { return lowGain; }
    double getHighGain() const noexcept { return highGain; }

private:
    juce::dsp::LinkwitzRileyFilter<double> lowPass;
    double lowGain = 1.0, highGain = 1.0;
    bool firstUpdate = true;
};
} // namespace veltrane
