#pragma once

#include "effects/Biquad.h"
#include "effects/Lfo.h"
#include "effects/ModulatedLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace veltrane
{
/** The fixed three-tap ensemble that gives the STRINGS bus its width: three
    delay taps around 15 ms, each swept by a slow and a fast sine at its own
    phase offset, low-passed at 4.5 kHz and averaged. No dry signal. */
class StringEnsemble
{
public:
    struct Settings
    {
        float slowRateHz = 0.618f;
        float fastRateHz = 5.83f;
        float centreDelayMs = 15.0f;
        double slowDepthMs = 0.4;
        double fastDepthMs = 0.12;
        double tapOffset1 = 0.0;
        double tapOffset2 = 2.251474735072685; // 129 degrees
        double tapOffset3 = 4.50294947014537;  // 258 degrees
    };

    StringEnsemble();

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Refreshes the fixed settings and the LFO rates (reads no parameter). */
    void loadParameters() noexcept;
    /** A block in place. The sweeps of the whole block come first, then each
        tap's line and low-pass: the sines of many samples are independent and
        run side by side, where sample by sample each waited for the last. The
        samples are those of the tests' sample-by-sample reference model, to
        the last bit. */
    void process (double* x, int n) noexcept;

    /** The longest block planBlock() takes. */
    static constexpr int kMaxBlock = ModulatedLine::ReadPlan::kMaxReads;

    /** The first half of process() for a block of count samples (at most
        kMaxBlock): the sweeps and where each tap reads. */
    void planBlock (int count) noexcept;

    /** The second half, one sample: sample j of the planned block, in order
        from 0. Inline, so that an owner can run other chains beside it. */
    double processPlanned (double x, int j) noexcept
    {
        line.pushSample (x);
        double sum = 0.0;
        for (size_t k = 0; k < 3; ++k)
            sum += lowpass[k].processSample (line.readPlanned (taps[k], j));
        line.stepRead();
        return sum * 0.3333333333333333;
    }

    /** Silent lines and low-passes: silence in gives silence out. */
    bool isAtRest() const noexcept;
    /** What n samples of silence do to an ensemble at rest: both sweeps and the lines move on. */
    void skipSilence (int n) noexcept;
    /** The same, with the sweeps' steps left to the group. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept;

private:
    // The tests' sample-by-sample model of process(), on the same state.
    friend struct StringEnsembleReferenceModel;

    // The three taps read one line: they would write the same samples into three.
    ModulatedLine line;
    std::array<Biquad, 3> lowpass;
    Lfo slowLfo, fastLfo;
    double sampleRate = 48000.0;
    Settings settings;
    Settings activeSettings;
    // The delays of one block, in samples, tap by tap, and the LFO phases and
    // sines they come from.
    double delays[3][kMaxBlock] {};
    double slowPhases[kMaxBlock] {}, fastPhases[kMaxBlock] {}, slowSines[kMaxBlock] {}, fastSines[kMaxBlock] {};
    std::array<ModulatedLine::ReadPlan, 3> taps;
};
} // namespace veltrane
