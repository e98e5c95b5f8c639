/*
 * Drives the three-tap ensemble a block at a time. prepare() sizes the one shared line and sets
 * the three 4.5 kHz low-passes, loadParameters() copies the fixed settings into activeSettings,
 * and process() cuts the input into chunks of at most kMaxBlock, plans each chunk's sweeps and
 * taps with planBlock(), then runs processPlanned() sample by sample. Through silence,
 * skipSilence() moves both LFOs and the line on, so the sweeps stay in phase.
 */
#include "effects/StringEnsemble.h"

#include <algorithm>

namespace veltrane
{
StringEnsemble::StringEnsemble() : activeSettings (settings) {}

void StringEnsemble::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    for (auto* lfo : { &slowLfo, &fastLfo })
        lfo->prepare (spec);
    slowLfo.setFrequency ((double) activeSettings.slowRateHz);
    fastLfo.setFrequency ((double) activeSettings.fastRateHz);

    // 0.1 s of line: at 48 kHz that is 4800 samples, far past the longest tap of 15 + 0.4 + 0.12
    // ms.
    line.setMaximumDelayInSamples ((int) (0.1 * sampleRate));

    const auto coefficients = Biquad::lowPass (sampleRate, 4500.0, 0.7071);
    for (auto& filter : lowpass)
    {
        filter.setCoefficients (coefficients);
        filter.reset();
    }
}

void StringEnsemble::loadParameters() noexcept
{
    activeSettings = settings;
    slowLfo.setFrequency ((double) activeSettings.slowRateHz);
    fastLfo.setFrequency ((double) activeSettings.fastRateHz);
}

bool StringEnsemble::isAtRest() const noexcept
{
    for (const auto& filter : lowpass)
        if (! filter.isAtRest())
            return false;
    return line.holdsOnlyZeros();
}

void StringEnsemble::skipSilence (int n) noexcept
{
    // A local group gathers both LFOs, then steps them n samples at once.
    Lfo::Group sweeps;
    skipSilence (n, sweeps);
    sweeps.advance (n);
}

void StringEnsemble::skipSilence (int n, Lfo::Group& sweeps) noexcept
{
    sweeps.add (slowLfo);
    sweeps.add (fastLfo);
    line.skipZeros (n);
}

void StringEnsemble::planBlock (int count) noexcept
{
    const double offsets[] = { activeSettings.tapOffset1, activeSettings.tapOffset2, activeSettings.tapOffset3 };
    // The phases move on once per block; every tap reads the same phases, shifted by its own
    // offset.
    slowLfo.advancePhases (slowPhases, count);
    fastLfo.advancePhases (fastPhases, count);
    for (size_t k = 0; k < 3; ++k)
    {
        slowLfo.sines (slowPhases, offsets[k], slowSines, count);
        fastLfo.sines (fastPhases, offsets[k], fastSines, count);
        for (int j = 0; j < count; ++j)
        {
            const double t = slowSines[j] * activeSettings.slowDepthMs + (double) activeSettings.centreDelayMs
                             + fastSines[j] * activeSettings.fastDepthMs;
            // Example: both sines at 1 give 0.4 + 15 + 0.12 = 15.52 ms, which is 744.96 samples at
            // 48 kHz.
            delays[k][j] = std::max (0.1, t) * sampleRate / 1000.0;
        }
        // Never below 0.1 ms: every delay is a usable tap.
        line.planTaps (delays[k], count, taps[k]);
    }
}

void StringEnsemble::process (double* x, int n) noexcept
{
    for (int start = 0; start < n; start += kMaxBlock)
    {
        // The last chunk may be shorter, and no chunk exceeds kMaxBlock, as planBlock() requires.
        const int count = std::min (kMaxBlock, n - start);
        double* const block = x + start;
        planBlock (count);

        // The three taps side by side: three independent low-pass chains.
        for (int j = 0; j < count; ++j)
            block[j] = processPlanned (block[j], j);
    }
}
} // namespace veltrane
