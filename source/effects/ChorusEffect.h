#pragma once

#include "effects/Biquad.h"
#include "effects/SweptLines.h"

#include <juce_dsp/juce_dsp.h>

namespace veltrane
{
/** The CHORUS effect: one modulated line per side swept between 5 ms and
    5 + 4 * DEPTH ms, no feedback, the wet path low-passed at 3.2 kHz; the
    right LFO runs half a cycle away in stereo. */
class ChorusEffect
{
public:
    /** The CHORUS parameters: switches decided, the rest as the snapshot holds them. */
    struct Settings
    {
        bool sinus = false;         // ChoSinus: sine sweep, else triangle
        double lfoFrequency = 0.01; // ChoLfoFreq
        double depth = 0.5;         // ChoDepth
        double wet = 0.5;           // ChoWetAmount
        bool stereo = true;         // ChoStereoMode
        double asymmetry = 0.45;    // ChoAsym
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** forceMono is true for the STRINGS insert, whose stereo mode is always off. */
    void loadParameters (const Settings& s, bool forceMono) noexcept;
    /** n samples of both sides in place: the sweep of a block first, then the lines and filters. */
    void processBlock (double* left, double* right, int n) noexcept;
    void process (double& left, double& right) noexcept { processBlock (&left, &right, 1); }
    /** processBlock (x, x, n) of a mono instance (loaded with forceMono),
        which gives both sides the same samples: only the left side runs, and
        the right line and filter stay silent. Use one or the other on an instance. */
    void processMono (double* x, int n) noexcept;
    double processMono (double x) noexcept
    {
        processMono (&x, 1);
        return x;
    }
    /** Keeps the sweep running while no section is routed here. */
    void advanceLfo() noexcept { lines.advanceLfo(); }

    /** Silent lines (as far back as the sweep reads) and silent low-passes. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an instance at rest: the sweep and the lines move on. */
    void skipSilence (int n) noexcept { lines.skipSilence (n); }
    /** The same, with the sweep's steps left to the group. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept { lines.skipSilence (n, sweeps); }
    /** What n samples do to an instance no section is routed to, its sweep's steps left to the group. */
    void idleSweep (Lfo::Group& sweeps) noexcept { lines.joinSweep (sweeps); }

private:
    // 5 ms to 5 + 4 * DEPTH ms; in stereo the right sweep runs half a cycle away from the left.
    SweptLines lines { 5.0, 4.0, 3.141592653589793 };
    Biquad lowpassL, lowpassR;
    double wet = 0.5;
};
} // namespace veltrane
