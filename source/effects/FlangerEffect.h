#pragma once

#include "effects/Lfo.h"
#include "effects/ModulatedLine.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The FLANGER effect: one short modulated line with feedback per side, swept
    between 0.8 ms and 0.8 + 2.5 * COLOR ms, 45 degrees apart in stereo. */
class FlangerEffect
{
public:
    /** Raw snapshot values of the FLANGER parameters. */
    struct Settings
    {
        double lfoFrequency = 0.01; // FlaLfoFreq
        double lfoAsymmetry = 0.45; // FlaLfoAsym
        double color = 0.1;         // FlaColor
        double feedback = 0.0;      // FlaFeedBack
        double sinus = 0.0;         // FlaSinus (switch)
        double wet = 0.5;           // FlaWetAmount
        double stereo = 1.0;        // FlaStereoMode (switch)
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void loadParameters (const Settings& s) noexcept;
    void process (double& left, double& right) noexcept;
    /** Keeps the sweep running while no section is routed here. */
    void advanceLfo() noexcept { lfo.advanceLfo(); }

    /** Silent lines (as far back as the sweep reads) and feedback memories. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an instance at rest: the sweep and the lines move on. */
    void skipSilence (int n) noexcept;

private:
    ModulatedLine delayL { 96000 }, delayR { 96000 };
    double feedbackL = 0.0, feedbackR = 0.0;
    Lfo lfo;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    int useSine = 0;
    bool stereo = true;
    double color = 1.0;
    double feedback = 0.7;
    double wet = 0.5;
};
} // namespace veltrane
