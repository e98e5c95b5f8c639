#include "effects/PhaserEffect.h"

#include "dsp/Math.h"
#include "dsp/MathArrays.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kSpreadRows[3][8] = {
        { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 },
        { 0.75, 1.33, 0.75, 1.33, 0.75, 1.33, 0.75, 1.33 },
        { 0.5, 2.0, 0.5, 2.0, 0.5, 2.0, 0.5, 2.0 },
    };

    /** tanh (y) where the feedback amount k scales it: at k = 0 (COLOR at 0)
        the term is a zero whose sign follows y's, as tanh's does: no tanh
        is computed, and the feedback loop does not wait for one. */
    inline double feedbackTanh (double y, double k) noexcept
    {
        return k == 0.0 && ! std::isnan (y) ? std::copysign (0.0, y) : math::tanh (y);
    }
} // namespace

PhaserEffect::PhaserEffect()
{
    for (auto* chain : { &stagesL, &stagesR })
        for (auto& stage : *chain)
        {
            stage.setType (TptOnePole::Type::allpass);
            stage.setCutoffFrequency (1000.0);
        }
    spread.fill (1.0);
    updateSweep();
}

void PhaserEffect::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // Each stage keeps one state value of its own and recomputes G from its stored cutoff.
    for (auto* chain : { &stagesL, &stagesR })
        for (auto& stage : *chain)
            stage.prepare (spec.sampleRate);

    lfo.prepare (spec);
    lfo.setAsymmetry (asymmetrySetting);
    lfo.setFrequency (frequencySetting);
    feedbackL = feedbackR = 0.0;
}

void PhaserEffect::loadParameters (const Settings& s) noexcept
{
    asymmetrySetting = s.asymmetry;
    lfo.setAsymmetry (asymmetrySetting);
    color = s.color;
    frequencySetting = s.frequency;
    lfo.setFrequency (frequencySetting);

    // Odd stage counts drop to the even number below.
    int n = (int) s.stages;
    n -= n % 2;
    n = juce::jlimit (2, 8, n);
    if (n != stageCount)
    {
        stageCount = n;
        for (auto* chain : { &stagesL, &stagesR })
            for (auto& stage : *chain)
                stage.reset();
    }

    stereo = s.stereo;
    wet = juce::jlimit (0.0, 1.0, s.wet);

    const int row = juce::jlimit (0, 2, (int) s.spread);
    for (size_t i = 0; i < spread.size(); ++i)
        spread[i] = kSpreadRows[row][i];
    classCount = 0;
    for (size_t i = 0; i < spread.size(); ++i)
    {
        int c = 0;
        while (c < classCount && spread[(size_t) classStage[(size_t) c]] != spread[i])
            ++c;
        if (c == classCount)
            classStage[(size_t) classCount++] = (int) i;
        classOf[i] = c;
    }

    updateSweep();
}

void PhaserEffect::updateSweep() noexcept
{
    // Colour widens the exponential sweep and deepens the feedback together.
    const double c = color;
    sweepBottom = 300.0 - 220.0 * c;
    const double ratio = (2500.0 + 3500.0 * c) / sweepBottom;
    sweepExponent = (sweepExponentHigh - sweepExponentLow) * c + sweepExponentLow;
    sweepLogRatio = math::log (ratio);
}

bool PhaserEffect::isAtRest() const noexcept
{
    if (feedbackL != 0.0 || feedbackR != 0.0 || ! std::isfinite (wet) || ! std::isfinite (color))
        return false;
    for (int i = 0; i < stageCount; ++i)
        if (! stagesL[(size_t) i].isAtRest() || ! stagesR[(size_t) i].isAtRest())
            return false;
    return true;
}

void PhaserEffect::skipSilence (int n) noexcept
{
    // The stage cutoffs follow the sweep, but every process() sets them before
    // using them; zero memories stay zero whatever their cutoff.
    for (int i = 0; i < n; ++i)
        lfo.advanceLfo();
}

void PhaserEffect::processBlock (double* left, double* right, int n) noexcept
{
    const double c = color;
    const double bottom = sweepBottom;
    const double exponent = sweepExponent;
    const double logRatio = sweepLogRatio;
    const double maxCutoff = 0.49 * spec.sampleRate;
    const double h = 1.0 + 1.5 * c;
    const double k = 0.85 * c;

    for (int start = 0; start < n; start += kMaxBlock)
    {
        const int count = std::min (kMaxBlock, n - start);
        double* const l = left + start;
        double* const r = right + start;

        // The sweep of the block: the LFO's sines, the exponential cutoffs
        // and their tangents, each a whole block side by side.
        lfo.advancePhases (phases, count);
        const auto sweepAt = [&] (double offset, double* f)
        {
            lfo.sines (phases, offset, f, count);
            for (int j = 0; j < count; ++j)
                f[j] = logRatio * exponent * (f[j] + 1.0) * 0.5;
            math::exp (f, f, count);
            for (int j = 0; j < count; ++j)
                f[j] = bottom * f[j];
        };
        sweepAt (0.0, sweepL);
        if (stereo)
            sweepAt (1.5707963267948966, sweepR);
        else
            std::copy (sweepL, sweepL + count, sweepR);
        for (int cl = 0; cl < classCount; ++cl)
        {
            const auto stage = (size_t) classStage[(size_t) cl];
            for (int j = 0; j < count; ++j)
            {
                hzL[cl][j] = juce::jlimit (20.0, maxCutoff, spread[stage] * sweepL[j]);
                hzR[cl][j] = juce::jlimit (20.0, maxCutoff, sweepR[j] / spread[stage]);
            }
            TptOnePole::gFor (hzL[cl], stagesL[stage].getSampleRate(), gL[cl], count);
            TptOnePole::gFor (hzR[cl], stagesR[stage].getSampleRate(), gR[cl], count);
        }

        // The chains sample by sample. Every stage is an all-pass; its memory
        // stays in a local array for the block, and its G comes from its class's
        // row: TptOnePole::processSample's operations, without storing the
        // cutoff each sample (only the last one stays).
        double sL[8], sR[8];
        const double* rowL[8];
        const double* rowR[8];
        const auto stages = (size_t) stageCount;
        for (size_t i = 0; i < stages; ++i)
        {
            jassert (stagesL[i].getType() == TptOnePole::Type::allpass && stagesR[i].getType() == TptOnePole::Type::allpass);
            sL[i] = stagesL[i].state();
            sR[i] = stagesR[i].state();
            rowL[i] = gL[classOf[i]];
            rowR[i] = gR[classOf[i]];
        }
        const auto runChain = [h, k, stages] (double* s, const double* const* g, double& feedback, double in, int j) noexcept
        {
            double x = in + feedbackTanh (h * feedback, k) / h * k;
            for (size_t i = 0; i < stages; ++i)
            {
                const double v = g[i][j] * (x - s[i]);
                const double y = v + s[i];
                s[i] = y + v;
                x = 2 * y - x;
            }
            feedback = x;
            return x;
        };

        for (int j = 0; j < count; ++j)
        {
            const double inL = l[j];
            const double inR = r[j];
            const double yL = runChain (sL, rowL, feedbackL, inL, j);
            const double yR = runChain (sR, rowR, feedbackR, inR, j);
            l[j] = (inL + yL) * 0.5 * wet + (1.0 - wet) * inL;
            r[j] = (1.0 - wet) * inR + wet * (yR + inR) * 0.5;
        }

        for (size_t i = 0; i < stages; ++i)
        {
            const auto cl = (size_t) classOf[i];
            stagesL[i].setState (sL[i]);
            stagesR[i].setState (sR[i]);
            stagesL[i].setCutoffFrequency (hzL[cl][count - 1], gL[cl][count - 1]);
            stagesR[i].setCutoffFrequency (hzR[cl][count - 1], gR[cl][count - 1]);
        }
    }
}
} // namespace veltrane
