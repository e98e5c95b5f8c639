#pragma once

// The reference model of the effect router: one sample at a time, on the
// router's own state, every bus effect run on every sample its pair is used
// (no silence skipped) and tanh taken of every sum. EffectRouter::processBlock
// must give these samples to the last bit.

#include "dsp/Math.h"
#include "effects/EffectRouter.h"
#include "support/SectionSignals.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace veltrane
{
struct StereoSample
{
    double left = 0.0;
    double right = 0.0;
};

struct EffectRouterReferenceModel
{
    static StereoSample process (EffectRouter& router, const SectionSignals& sections) noexcept
    {
        auto frame = routeSections (router, sections);
        return finish (router, frame);
    }

private:
    /** The eight stereo bus pairs of one sample and whether a section is on each. */
    struct Frame
    {
        std::array<std::array<double, 2>, EffectRouter::kNumPairs> pairs {};
        std::array<std::uint8_t, EffectRouter::kNumPairs> used {};
    };

    /** Places the four sections on their pairs and runs the bus effects. */
    static Frame routeSections (EffectRouter& r, const SectionSignals& sections) noexcept
    {
        Frame frame;
        const double values[] = { sections.bass, sections.brass, sections.pianos, sections.strings };
        for (size_t b = 0; b < r.routes.size(); ++b)
        {
            auto& pair = frame.pairs[(size_t) r.routes[b]];
            pair[0] += values[b];
            pair[1] += values[b];
            frame.used[(size_t) r.routes[b]] = 1;
        }

        // The bus effects in pair order. Idle flangers and choruses keep their
        // sweeps running; an idle phaser is left frozen.
        for (size_t i = 0; i < 2; ++i)
        {
            const auto pair = (size_t) EffectRouter::phaserOut + i;
            if (frame.used[pair] != 0)
            {
                auto& p = frame.pairs[pair];
                r.phasers[i].processBlock (&p[0], &p[1], 1);
                p[0] *= r.phaserMakeUp;
                p[1] *= r.phaserMakeUp;
            }
        }

        const auto sweepOrProcess = [&frame] (auto& effects, int firstPair, double makeUp)
        {
            for (size_t i = 0; i < 2; ++i)
            {
                const auto pair = (size_t) firstPair + i;
                if (frame.used[pair] != 0)
                {
                    auto& p = frame.pairs[pair];
                    effects[i].process (p[0], p[1]);
                    p[0] *= makeUp;
                    p[1] *= makeUp;
                }
                else
                {
                    effects[i].advanceLfo();
                }
            }
        };
        sweepOrProcess (r.flangers, EffectRouter::flangerOut, r.flangerMakeUp);
        sweepOrProcess (r.choruses, EffectRouter::chorusOut, r.chorusMakeUp);
        return frame;
    }

    /** Runs the delay on the delay bus and sums every pair through tanh. */
    static StereoSample finish (EffectRouter& r, Frame& frame) noexcept
    {
        const auto& p = frame.pairs;
        double dL = 0.0, dR = 0.0;
        const bool delayUsed = frame.used[EffectRouter::dryDelay] != 0 || frame.used[EffectRouter::phaserDelay] != 0
                               || frame.used[EffectRouter::flangerDelay] != 0 || frame.used[EffectRouter::chorusDelay] != 0;
        if (delayUsed)
        {
            dL = p[1][0] + p[3][0] + p[5][0] + p[7][0];
            dR = p[1][1] + p[3][1] + p[5][1] + p[7][1];
            r.delay.process (dL, dR); // with no section on the delay bus, the echo tail is frozen
        }

        StereoSample out;
        out.left = math::tanh (dL + p[0][0] + p[2][0] + p[4][0] + p[6][0]);
        out.right = math::tanh (dR + p[0][1] + p[2][1] + p[4][1] + p[6][1]);
        return out;
    }
};
} // namespace veltrane
