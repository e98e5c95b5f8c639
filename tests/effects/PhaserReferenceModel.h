#pragma once

// The reference model of the PHASING effect: the plain chain, one sample at a
// time, every stage computing its own tangent and the feedback always passing
// through tanh. PhaserEffect::processBlock takes shortcuts (the sweep of a
// whole block first, stages of equal spread sharing one tangent, at COLOR 0 a
// signed zero for the feedback without a tanh) that must give these samples
// to the last bit.

#include "dsp/Math.h"
#include "effects/Lfo.h"
#include "effects/TptOnePole.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace veltrane::test
{
class PhaserReferenceModel
{
public:
    /** The settings as the phaser resolves them: an even stage count from 2
        to 8, a spread row from 0 to 2, the wet amount within [0, 1]. */
    struct Setup
    {
        double sampleRate = 48000.0;
        double color = 0.0;
        int stages = 4;
        int spreadRow = 0;
        double frequency = 0.1;
        double asymmetry = 0.45;
        bool stereo = true;
        double wet = 1.0;
    };

    explicit PhaserReferenceModel (const Setup& s) : setup (s)
    {
        lfo.prepare ({ s.sampleRate, 512, 2 });
        lfo.setAsymmetry (s.asymmetry);
        lfo.setFrequency (s.frequency);
        for (auto* chain : { &left, &right })
            for (auto& stage : *chain)
            {
                stage.setType (TptOnePole::Type::allpass);
                stage.prepare (s.sampleRate);
            }
        // COLOR widens the exponential sweep and deepens the feedback together.
        bottom = 300.0 - 220.0 * s.color;
        logRatio = math::log ((2500.0 + 3500.0 * s.color) / bottom);
        exponent = (0.9 - 0.4) * s.color + 0.4;
        h = 1.0 + 1.5 * s.color;
        k = 0.85 * s.color;
    }

    /** One stereo sample in place. */
    void process (double& l, double& r)
    {
        const double inL = l, inR = r;

        lfo.advanceLfo();
        const double mL = lfo.sine (0.0);
        const double mR = setup.stereo ? lfo.sine (1.5707963267948966) : mL;
        const double fL = bottom * math::exp (logRatio * exponent * (mL + 1.0) * 0.5);
        const double fR = bottom * math::exp (logRatio * exponent * (mR + 1.0) * 0.5);
        const double maxCutoff = 0.49 * setup.sampleRate;

        double xL = inL + math::tanh (h * feedbackL) / h * k;
        double xR = inR + math::tanh (h * feedbackR) / h * k;
        for (size_t i = 0; i < (size_t) setup.stages; ++i)
        {
            // Odd and even stages take the two factors of the spread row.
            const double spread = kSpreadRows[(size_t) setup.spreadRow][i % 2];
            left[i].setCutoffFrequency (juce::jlimit (20.0, maxCutoff, spread * fL));
            right[i].setCutoffFrequency (juce::jlimit (20.0, maxCutoff, fR / spread));
            xL = left[i].processSample (xL);
            xR = right[i].processSample (xR);
        }
        feedbackL = xL;
        feedbackR = xR;

        l = (inL + xL) * 0.5 * setup.wet + (1.0 - setup.wet) * inL;
        r = (1.0 - setup.wet) * inR + setup.wet * (xR + inR) * 0.5;
    }

    double leftStageCutoff (int stage) const { return left[(size_t) stage].getCutoffFrequency(); }

private:
    static constexpr double kSpreadRows[3][2] = { { 1.0, 1.0 }, { 0.75, 1.33 }, { 0.5, 2.0 } };

    Setup setup;
    Lfo lfo;
    std::array<TptOnePole, 8> left, right;
    double bottom = 0.0, logRatio = 0.0, exponent = 0.0, h = 1.0, k = 0.0;
    double feedbackL = 0.0, feedbackR = 0.0;
};
} // namespace veltrane::test
