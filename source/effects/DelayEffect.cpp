#include "effects/DelayEffect.h"

#include "effects/NoteDivision.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
    // The flutter: a slow wobble of the echo time, a bent sine whose upper half is the shorter.
    constexpr double kFlutterHz = 0.8;
    constexpr double kFlutterAsymmetry = 0.3;

    // One bad sample must cost one echo, not the whole loop: a NaN written into a
    // line would come back for every pass, and a NaN inside a biquad's state never
    // leaves it, so both are kept out.
    double finiteOrSilence (double x) noexcept
    {
        return std::isfinite (x) ? x : 0.0;
    }

    double filterFeedback (Biquad& lowpass, Biquad& highpass, double x) noexcept
    {
        const double y = highpass.processSample (lowpass.processSample (x));
        if (! std::isfinite (y))
        {
            lowpass.reset();
            highpass.reset();
        }
        return y;
    }
} // namespace

void DelayEffect::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lines.prepare (spec, (int) (5.0 * spec.sampleRate));
    lines.setLfo (kFlutterHz, kFlutterAsymmetry, true);

    const auto lowCoefficients = Biquad::lowPass (spec.sampleRate, 3000.0, 0.5);
    const auto highCoefficients = Biquad::highPass (spec.sampleRate, 150.0, 0.5);
    lowpassL.setCoefficients (lowCoefficients);
    lowpassR.setCoefficients (lowCoefficients);
    highpassL.setCoefficients (highCoefficients);
    highpassR.setCoefficients (highCoefficients);
    for (auto* filter : { &lowpassL, &lowpassR, &highpassL, &highpassR })
        filter->reset();

    feedbackL = feedbackR = 0.0;
}

void DelayEffect::loadParameters (const Settings& s, bool sync, double bpm) noexcept
{
    stereo = s.stereo;

    const double time = sync ? noteDivisionMs ((int) s.timeSynced, bpm) : s.time;
    // A host that reports no usable tempo (NaN) would otherwise poison the glide
    // for good; the echo keeps its last length instead.
    if (! std::isnan (time))
        targetTimeMs = juce::jlimit (10.0, 4800.0, time);

    feedback = juce::jlimit (0.0, 0.95, s.feedback);
    mix = juce::jlimit (0.0, 1.0, s.mix);
    flutter = juce::jlimit (0.0, 1.0, s.flutter);
}

bool DelayEffect::isAtRest() const noexcept
{
    return feedbackL == 0.0 && feedbackR == 0.0 && std::isfinite (feedback) && std::isfinite (mix)
           && lowpassL.isAtRest() && lowpassR.isAtRest() && highpassL.isAtRest() && highpassR.isAtRest()
           && lines.holdOnlySilence();
}

void DelayEffect::skipSilence (int n) noexcept
{
    Lfo::Group sweeps;
    skipSilence (n, sweeps);
    sweeps.advance (n);
}

void DelayEffect::skipSilence (int n, Lfo::Group& sweeps) noexcept
{
    lines.skipSilence (n, sweeps);
    for (int i = 0; i < n; ++i)
    {
        const double next = smoothedTimeMs + (targetTimeMs - smoothedTimeMs) * 0.001;
        // Arrived where a step no longer moves it: so will every step after.
        if (next == smoothedTimeMs)
            break;
        smoothedTimeMs = next;
    }
}

void DelayEffect::processBlock (double* left, double* right, int n) noexcept
{
    const double msToSamples = sampleRate / 1000.0;
    for (int start = 0; start < n; start += SweptLines::kMaxBlock)
    {
        const int count = std::min (SweptLines::kMaxBlock, n - start);
        double* const l = left + start;
        double* const r = right + start;

        // The read times of the block: the flutter's sines side by side, and a
        // one-pole glide, so that a new time bends the echoes instead of clicking.
        lines.nextLfoValues (timesL, count);
        for (int j = 0; j < count; ++j)
        {
            const double wobble = timesL[j] * flutter * 4.0;
            smoothedTimeMs += (targetTimeMs - smoothedTimeMs) * 0.001;
            const double tL = smoothedTimeMs + wobble;
            const double tR = stereo ? smoothedTimeMs - wobble : smoothedTimeMs + wobble;
            timesL[j] = std::max (1.0, msToSamples * tL);
            timesR[j] = std::max (1.0, msToSamples * tR);
        }
        lines.planReads (timesL, timesR, count);

        for (int j = 0; j < count; ++j)
        {
            const double inL = l[j];
            const double inR = r[j];
            double aL, aR, sourceL, sourceR;
            if (stereo)
            {
                // Ping-pong: only the left input enters, and each line feeds the other.
                aL = inL;
                aR = 0.0;
                sourceL = feedbackR;
                sourceR = feedbackL;
            }
            else
            {
                aL = aR = (inL + inR) * 0.5;
                sourceL = feedbackL;
                sourceR = feedbackR;
            }

            const double wL = lines.readAndPush (SweptLines::Side::left, j, finiteOrSilence (feedback * sourceL + aL));
            const double yL = saturate (filterFeedback (lowpassL, highpassL, wL));
            feedbackL = yL;

            const double wR = lines.readAndPush (SweptLines::Side::right, j, finiteOrSilence (feedback * sourceR + aR));
            const double yR = saturate (filterFeedback (lowpassR, highpassR, wR));
            feedbackR = yR;

            l[j] = crossfade (inL, yL, mix);
            r[j] = crossfade (inR, yR, mix);
        }
    }
}
} // namespace veltrane
