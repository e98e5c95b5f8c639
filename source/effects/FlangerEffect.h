#pragma once

#include "effects/SweptLines.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The FLANGER effect: one short modulated line with feedback per side, swept
    between 0.8 ms and 0.8 + 2.5 * COLOR ms, 45 degrees apart in stereo. */
class FlangerEffect
{
public:
    /** The FLANGER parameters: switches decided, the rest as the snapshot holds them. */
    struct Settings
    {
        double lfoFrequency = 0.01; // FlaLfoFreq
        double lfoAsymmetry = 0.45; // FlaLfoAsym
        bool sinus = false;         // FlaSinus: sine sweep, else triangle
        double color = 0.1;         // FlaColor
        double feedback = 0.0;      // FlaFeedBack
        double wet = 0.5;           // FlaWetAmount
        bool stereo = true;         // FlaStereoMode
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    void loadParameters (const Settings& s) noexcept;
    /** n samples of both sides in place: the sweep of a block first, then the lines. */
    void processBlock (double* left, double* right, int n) noexcept;
    void process (double& left, double& right) noexcept { processBlock (&left, &right, 1); }
    /** Keeps the sweep running while no section is routed here. */
    void advanceLfo() noexcept { lines.advanceLfo(); }

    /** Silent lines (as far back as the sweep reads) and feedback memories. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an instance at rest: the sweep and the lines move on. */
    void skipSilence (int n) noexcept { lines.skipSilence (n); }
    /** The same, with the sweep's steps left to the group. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept { lines.skipSilence (n, sweeps); }
    /** What n samples do to an instance no section is routed to, its sweep's steps left to the group. */
    void idleSweep (Lfo::Group& sweeps) noexcept { lines.joinSweep (sweeps); }

private:
    // 0.8 ms to 0.8 + 2.5 * COLOR ms; in stereo the right sweep runs an eighth of a cycle ahead.
    SweptLines lines { 0.8, 2.5, 0.7853981633974483 };
    double feedbackL = 0.0, feedbackR = 0.0;
    double feedback = 0.7;
    double wet = 0.5;
};
} // namespace veltrane
