#include "effects/OutputLimiter.h"

#include "dsp/Math.h"
#include "dsp/MathArrays.h"
#include "effects/SilenceSkipping.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
    double timeConstant (double expFactor, double timeMs) noexcept
    {
        return timeMs < 1.0e-3 ? 0.0 : math::exp (expFactor / timeMs);
    }

    double decibelsToGain (double db, double minusInfinityDb) noexcept
    {
        return db > minusInfinityDb ? math::exp10 (db * 0.05) : 0.0;
    }
} // namespace

void OutputLimiter::Stage::update (double factor) noexcept
{
    threshold = decibelsToGain (thresholdDb, -200.0);
    thresholdInverse = 1.0 / threshold;
    ratioInverse = 1.0 / ratio;
    cteAttack = timeConstant (factor, attackMs);
    cteRelease = timeConstant (factor, releaseMs);
}

template <size_t numChannels>
void OutputLimiter::Stage::process (double* const* samples, size_t numSamples) noexcept
{
    // The envelope is a recursion and runs one sample after another; the gain
    // curve is not, so its powers run side by side afterwards, and only for
    // the samples whose envelope reached the threshold (below it the gain is
    // exactly 1, and 1 * x is x). The channels' envelopes never meet: stepped
    // in one loop, each waits on its own last sample while the other's runs.
    constexpr size_t kStretch = 256;
    int loudAt[numChannels][kStretch];
    double loud[numChannels][kStretch];
    double y[numChannels];
    for (size_t ch = 0; ch < numChannels; ++ch)
        y[ch] = envelope[ch];
    for (size_t start = 0; start < numSamples; start += kStretch)
    {
        const size_t count = std::min (kStretch, numSamples - start);
        int loudCount[numChannels] {};
        for (size_t i = 0; i < count; ++i)
        {
            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                // Peak ballistics: attack while rising, release while falling.
                const double level = std::abs (samples[ch][start + i]);
                const double cte = level > y[ch] ? cteAttack : cteRelease;
                y[ch] = level + cte * (y[ch] - level);
                if (! (y[ch] < threshold))
                {
                    loudAt[ch][loudCount[ch]] = (int) i;
                    loud[ch][loudCount[ch]++] = y[ch] * thresholdInverse;
                }
            }
        }
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            double* const x = samples[ch] + start;
            math::pow (loud[ch], ratioInverse - 1.0, loud[ch], loudCount[ch]);
            for (int j = 0; j < loudCount[ch]; ++j)
                x[loudAt[ch][j]] = loud[ch][j] * x[loudAt[ch][j]];
        }
    }
    for (size_t ch = 0; ch < numChannels; ++ch)
        envelope[ch] = y[ch];
}

void OutputLimiter::Stage::process (double* const* samples, size_t numChannels, size_t numSamples) noexcept
{
    if (numChannels == 2)
        process<2> (samples, numSamples);
    else if (numChannels == 1)
        process<1> (samples, numSamples);
}

void OutputLimiter::setThreshold (double db) noexcept
{
    thresholdDb = db;
    update();
}

void OutputLimiter::setRelease (double ms) noexcept
{
    releaseMs = ms;
    update();
}

void OutputLimiter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    jassert (spec.numChannels <= 2);
    sampleRate = spec.sampleRate;
    expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    update();
    reset();
}

void OutputLimiter::reset() noexcept
{
    firstStage.envelope = {};
    secondStage.envelope = {};
    outputVolume.reset (sampleRate, 0.001);
}

void OutputLimiter::update() noexcept
{
    // A gentle 4:1 stage at -10 dB ahead of the brick wall at the threshold.
    firstStage.thresholdDb = -10.0;
    firstStage.ratio = 4.0;
    firstStage.attackMs = 2.0;
    firstStage.releaseMs = 200.0;
    firstStage.update (expFactor);

    secondStage.thresholdDb = thresholdDb;
    secondStage.ratio = 1000.0;
    secondStage.attackMs = 0.001;
    secondStage.releaseMs = releaseMs;
    secondStage.update (expFactor);

    const double ratioInverse = 1.0 / 4.0;
    double gain = math::exp10 (10.0 * (1.0 - ratioInverse) / 40.0);
    gain *= decibelsToGain (-thresholdDb, -100.0);
    outputVolume.setTargetValue (gain);
}

bool OutputLimiter::isAtRest() const noexcept
{
    return ! outputVolume.isSmoothing()
           && firstStage.envelope[0] == 0.0 && firstStage.envelope[1] == 0.0
           && secondStage.envelope[0] == 0.0 && secondStage.envelope[1] == 0.0;
}

void OutputLimiter::process (const juce::dsp::ProcessContextReplacing<double>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numChannels = juce::jmin ((size_t) 2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    if (context.isBypassed)
        return;

    // Silence into a limiter at rest: every gain is 1, the envelopes stay at
    // zero and the samples come out as they went in.
    if (silenceSkippingEnabled() && isAtRest())
    {
        bool silent = true;
        for (size_t ch = 0; ch < numChannels && silent; ++ch)
        {
            const double* x = block.getChannelPointer (ch);
            for (size_t i = 0; i < numSamples; ++i)
                if (x[i] != 0.0)
                {
                    silent = false;
                    break;
                }
        }
        if (silent)
            return;
    }

    double* channels[2] {};
    for (size_t ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer (ch);
    firstStage.process (channels, numChannels, numSamples);
    secondStage.process (channels, numChannels, numSamples);

    block.multiplyBy (outputVolume);

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        double* x = block.getChannelPointer (ch);
        for (size_t i = 0; i < numSamples; ++i)
        {
            // The order of JUCE's vector clip: min against the top, then max against the bottom.
            const double m = x[i] < 1.0 ? x[i] : 1.0;
            x[i] = m > -1.0 ? m : -1.0;
        }
    }
}
} // namespace veltrane
