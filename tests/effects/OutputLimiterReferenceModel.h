/*
 * Runs a block of at most two channels through two envelope-driven gain stages, then scales it by
 * the output volume and clips it to [-1, 1]. Each stage keeps one envelope per channel in
 * OutputLimiter::Stage, read at the start of a call and written back at its end, so a channel's
 * envelope carries on across blocks. Gains are collected per stretch and raised to their power in
 * one math::pow call.
 */
#pragma once

// The reference model of the output limiter: each stage runs its channels
// one after the other, the whole block of one before the next.
// OutputLimiter::process steps the channels' envelopes side by side and must
// give these samples to the last bit.

#include "dsp/MathArrays.h"
#include "effects/OutputLimiter.h"

#include <algorithm>
#include <cmath>

namespace veltrane
{
struct OutputLimiterReferenceModel
{
    static void processStage (OutputLimiter::Stage& s, double* samples, size_t numSamples, size_t channel) noexcept
    {
        // The stretch bounds the stack arrays: at most 256 loud samples are gathered before
        // math::pow runs over them.
        constexpr size_t kStretch = 256;
        int loudAt[kStretch];
        double loud[kStretch];
        double y = s.envelope[channel];
        for (size_t start = 0; start < numSamples; start += kStretch)
        {
            double* const x = samples + start;
            const size_t count = std::min (kStretch, numSamples - start);
            int loudCount = 0;
            for (size_t i = 0; i < count; ++i)
            {
                const double level = std::abs (x[i]);
                const double cte = level > y ? s.cteAttack : s.cteRelease;
                // The envelope moves toward the level by (1 - cte) of the gap, with the attack
                // constant while the level is above it.
                y = level + cte * (y - level);
                // An envelope equal to the threshold counts as loud. The gain is (y /
                // threshold)^(1/ratio - 1): at ratio 4 with y twice the threshold it is 2^-0.75,
                // about 0.59.
                if (! (y < s.threshold))
                {
                    loudAt[loudCount] = (int) i;
                    loud[loudCount++] = y * s.thresholdInverse;
                }
            }
            math::pow (loud, s.ratioInverse - 1.0, loud, loudCount);
            for (int j = 0; j < loudCount; ++j)
                x[loudAt[j]] = loud[j] * x[loudAt[j]];
        }
        s.envelope[channel] = y;
    }

    static void process (OutputLimiter& l, juce::dsp::AudioBlock<double> block) noexcept
    {
        const auto numChannels = juce::jmin ((size_t) 2, block.getNumChannels());
        const auto numSamples = block.getNumSamples();
        for (size_t ch = 0; ch < numChannels; ++ch)
            processStage (l.firstStage, block.getChannelPointer (ch), numSamples, ch);
        for (size_t ch = 0; ch < numChannels; ++ch)
            processStage (l.secondStage, block.getChannelPointer (ch), numSamples, ch);

        block.multiplyBy (l.outputVolume);

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            double* x = block.getChannelPointer (ch);
            for (size_t i = 0; i < numSamples; ++i)
            {
                // Hard clip after the volume, so no sample leaves [-1, 1].
                const double m = x[i] < 1.0 ? x[i] : 1.0;
                x[i] = m > -1.0 ? m : -1.0;
            }
        }
    }
};
} // namespace veltrane
