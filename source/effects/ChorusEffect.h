#pragma once

#include "effects/Biquad.h"
#include "effects/Lfo.h"
#include "effects/ModulatedLine.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The CHORUS effect: one modulated line per side swept between 5 ms and
    5 + 4 * DEPTH ms, no feedback, the wet path low-passed at 3.2 kHz; the
    right LFO runs half a cycle away in stereo. */
class ChorusEffect
{
public:
    /** Raw snapshot values of the CHORUS parameters. */
    struct Settings
    {
        double sinus = 0.0;         // ChoSinus (switch)
        double lfoFrequency = 0.01; // ChoLfoFreq
        double depth = 0.5;         // ChoDepth
        double wet = 0.5;           // ChoWetAmount
        double stereo = 1.0;        // ChoStereoMode (switch)
        double asymmetry = 0.45;    // ChoAsym
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** forceMono is true for the STRINGS insert, whose stereo mode is always off. */
    void loadParameters (const Settings& s, bool forceMono) noexcept;
    void process (double& left, double& right) noexcept;
    /** process (x, x) of a mono instance (loaded with forceMono), which gives
        both sides the same sample: only the left side runs, and the right
        line and filter stay silent. Use one or the other on an instance. */
    double processMono (double x) noexcept;
    void advanceLfo() noexcept { lfo.advanceLfo(); }

    /** Silent lines (as far back as the sweep reads) and silent low-passes. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an instance at rest: the sweep and the lines move on. */
    void skipSilence (int n) noexcept;

private:
    ModulatedLine delayL { 96000 }, delayR { 96000 };
    Biquad lowpassL, lowpassR;
    Lfo lfo;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    int useSine = 0;
    double depth = 0.5;
    double wet = 0.5;
    bool stereo = true;
};
} // namespace veltrane
