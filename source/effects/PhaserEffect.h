#pragma once

#include "effects/Lfo.h"
#include "effects/TptOnePole.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace veltrane
{
/** The PHASING effect: up to eight first-order all-pass stages per side, a
    COLOR control that widens the sweep and raises a tanh-shaped feedback
    together, per-stage spreading between the sides and a quadrature LFO. */
class PhaserEffect
{
public:
    /** The PHASING parameters: switches decided, the rest as the snapshot holds them. */
    struct Settings
    {
        double color = 0.0;       // PhaseColor
        bool stereo = true;       // PhaseStereo: quadrature sweep, else both sides alike
        double asymmetry = 0.45;  // PhaseLfoAsymetry
        double stages = 4.0;      // PhaseNbStageActive
        double frequency = 0.1;   // PhaseLfoFrequency
        double wet = 1.0;         // PhaseWetAmount
        double spread = 0.0;      // PhaseSpread
    };

    PhaserEffect();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void loadParameters (const Settings& s) noexcept;
    /** n samples of both sides in place: the sweep of the whole block (sines,
        exponentials and tangents, which no sample waits for) first, then the
        two chains. The samples are those of the plain chain run one sample at
        a time (the tests' PhaserReferenceModel), to the last bit. */
    void processBlock (double* left, double* right, int n) noexcept;

    /** Silent chains and feedback: a silent input gives a silent output. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an instance at rest: only the sweep moves on. */
    void skipSilence (int n) noexcept;
    /** The same, with the sweep's steps left to the group. */
    void skipSilence (Lfo::Group& sweeps) noexcept { sweeps.add (lfo); }

    int getStageCount() const noexcept { return stageCount; }
    /** Where the sweep has put one left stage, in Hz (it follows the LFO sample by sample). */
    double getLeftStageCutoff (int stage) const noexcept { return stagesL[(size_t) stage].getCutoffFrequency(); }

private:
    static constexpr int kMaxBlock = 256;

    void updateSweep() noexcept;

    using Chain = std::array<TptOnePole, 8>;

    Chain stagesL, stagesR;
    double feedbackL = 0.0, feedbackR = 0.0;
    juce::dsp::ProcessSpec spec { 48000.0, 256, 2 };
    Lfo lfo;
    double color = 0.0;
    bool stereo = true;
    double asymmetrySetting = 0.45;
    int stageCount = 4;
    double frequencySetting = 2.0;
    double wet = 1.0;
    std::array<double, 8> spread {};
    double sweepExponentLow = 0.4, sweepExponentHigh = 0.9;
    // The sweep's shape depends on COLOR alone: computed at each load.
    double sweepBottom = 300.0, sweepLogRatio = 0.0, sweepExponent = 0.4;

    // The stages by spread factor: stages with equal factors always share
    // their cutoffs. classOf[i] is stage i's class, classStage[c] a stage of class c.
    std::array<int, 8> classOf {};
    std::array<int, 8> classStage {};
    int classCount = 1;
    // One block's LFO phases and sweeps (the cutoff before spreading) by side,
    // and its cutoffs and their G, by class and sample.
    double phases[kMaxBlock] {}, sweepL[kMaxBlock] {}, sweepR[kMaxBlock] {};
    double hzL[8][kMaxBlock] {}, hzR[8][kMaxBlock] {}, gL[8][kMaxBlock] {}, gR[8][kMaxBlock] {};
};
} // namespace veltrane
