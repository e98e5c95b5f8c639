#include "effects/EffectRouter.h"

#include "effects/SilenceSkipping.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace veltrane
{
void EffectRouter::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto& p : phasers)
        p.prepare (spec);
    for (auto& f : flangers)
        f.prepare (spec);
    for (auto& c : choruses)
        c.prepare (spec);
    delay.prepare (spec);
}

void EffectRouter::loadParameters (const Settings& s) noexcept
{
    for (auto& p : phasers)
        p.loadParameters (s.phaser);
    for (auto& f : flangers)
        f.loadParameters (s.flanger);
    for (auto& c : choruses)
        c.loadParameters (s.chorus, false);
    delay.loadParameters (s.delay, s.delaySync, s.hostBpm);

    // Make-up gains use the raw wet values; the effects keep their own limited copies.
    phaserMakeUp = 1.0 + 0.15 * s.phaser.wet;
    flangerMakeUp = 1.0 + 0.3 * s.flanger.wet;
    chorusMakeUp = 1.0 + 0.3 * s.chorus.wet;

    // The first effect switch that is on picks the bus; Delay picks its odd pair.
    for (size_t b = 0; b < routes.size(); ++b)
    {
        const auto& sw = s.switches[b];
        int pair = EffectBusFrame::dryOut;
        if (sw.phasing)
            pair = EffectBusFrame::phaserOut;
        else if (sw.flanger)
            pair = EffectBusFrame::flangerOut;
        else if (sw.chorus && b != (size_t) Bus::strings) // STRINGS has its own chorus insert
            pair = EffectBusFrame::chorusOut;
        routes[b] = pair + (sw.delay ? 1 : 0);
    }

    pairUsed.fill (false);
    for (int r : routes)
        pairUsed[(size_t) r] = true;
}

namespace
{
    /** Runs one bus effect over a block, or lets it skip a silent block at rest. */
    template <typename Effect>
    void runBusEffect (Effect& effect, double* l, double* r, int n, double makeUp) noexcept
    {
        if (std::isfinite (makeUp) && isSilent (l, n) && isSilent (r, n) && effect.isAtRest())
        {
            effect.skipSilence (n);
            return; // silence times the make-up gain is the same silence
        }
        if constexpr (std::is_same_v<Effect, PhaserEffect>)
        {
            effect.processBlock (l, r, n);
            for (int i = 0; i < n; ++i)
            {
                l[i] *= makeUp;
                r[i] *= makeUp;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                effect.process (l[i], r[i]);
                l[i] *= makeUp;
                r[i] *= makeUp;
            }
        }
    }
} // namespace

void EffectRouter::processBlock (const std::array<const double*, kNumBuses>& sections, double* left, double* right, int n) noexcept
{
    jassert (n <= kMaxBlock);

    // Each used pair sums its sections in bus order, from zero, as routeSections() does.
    for (size_t p = 0; p < 8; ++p)
    {
        auto& l = pairL[p];
        std::fill (l.begin(), l.begin() + n, 0.0);
        if (! pairUsed[p])
        {
            std::fill (pairR[p].begin(), pairR[p].begin() + n, 0.0);
            continue;
        }
        for (size_t b = 0; b < routes.size(); ++b)
            if (routes[b] == (int) p)
                for (int i = 0; i < n; ++i)
                    l[(size_t) i] += sections[b][i];
        std::copy (l.begin(), l.begin() + n, pairR[p].begin());
    }

    for (size_t i = 0; i < 2; ++i)
    {
        const auto p = (size_t) EffectBusFrame::phaserOut + i;
        if (pairUsed[p])
            runBusEffect (phasers[i], pairL[p].data(), pairR[p].data(), n, phaserMakeUp);
    }
    for (size_t i = 0; i < 2; ++i)
    {
        const auto p = (size_t) EffectBusFrame::flangerOut + i;
        if (pairUsed[p])
            runBusEffect (flangers[i], pairL[p].data(), pairR[p].data(), n, flangerMakeUp);
        else
            for (int k = 0; k < n; ++k)
                flangers[i].advanceLfo();
    }
    for (size_t i = 0; i < 2; ++i)
    {
        const auto p = (size_t) EffectBusFrame::chorusOut + i;
        if (pairUsed[p])
            runBusEffect (choruses[i], pairL[p].data(), pairR[p].data(), n, chorusMakeUp);
        else
            for (int k = 0; k < n; ++k)
                choruses[i].advanceLfo();
    }

    const bool delayUsed = pairUsed[EffectBusFrame::dryDelay] || pairUsed[EffectBusFrame::phaserDelay]
                           || pairUsed[EffectBusFrame::flangerDelay] || pairUsed[EffectBusFrame::chorusDelay];
    if (delayUsed)
    {
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            delayL[i] = pairL[1][i] + pairL[3][i] + pairL[5][i] + pairL[7][i];
            delayR[i] = pairR[1][i] + pairR[3][i] + pairR[5][i] + pairR[7][i];
        }
        if (isSilent (delayL.data(), n) && isSilent (delayR.data(), n) && delay.isAtRest())
            delay.skipSilence (n);
        else
            for (size_t i = 0; i < (size_t) n; ++i)
                delay.process (delayL[i], delayR[i]);
    }
    else
    {
        std::fill (delayL.begin(), delayL.begin() + n, 0.0);
        std::fill (delayR.begin(), delayR.begin() + n, 0.0);
    }

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        // tanh of an exact zero is that zero: the common case of silence costs no tanh.
        const double sumL = delayL[i] + pairL[0][i] + pairL[2][i] + pairL[4][i] + pairL[6][i];
        const double sumR = delayR[i] + pairR[0][i] + pairR[2][i] + pairR[4][i] + pairR[6][i];
        left[i] = sumL == 0.0 ? sumL : std::tanh (sumL);
        right[i] = sumR == 0.0 ? sumR : std::tanh (sumR);
    }
}

EffectBusFrame EffectRouter::routeSections (const SectionSignals& sections) noexcept
{
    EffectBusFrame frame;
    const double values[] = { sections.bass, sections.brass, sections.pianos, sections.strings };
    for (size_t b = 0; b < routes.size(); ++b)
    {
        auto& pair = frame.pairs[(size_t) routes[b]];
        pair[0] += values[b];
        pair[1] += values[b];
        frame.used[(size_t) routes[b]] = 1;
    }

    // The bus effects in pair order. Idle flangers and choruses keep their
    // sweeps running; an idle phaser is left frozen.
    for (size_t i = 0; i < 2; ++i)
    {
        const auto pair = (size_t) EffectBusFrame::phaserOut + i;
        if (frame.used[pair] != 0)
        {
            auto& p = frame.pairs[pair];
            phasers[i].process (p[0], p[1]);
            p[0] *= phaserMakeUp;
            p[1] *= phaserMakeUp;
        }
    }

    for (size_t i = 0; i < 2; ++i)
    {
        const auto pair = (size_t) EffectBusFrame::flangerOut + i;
        if (frame.used[pair] != 0)
        {
            auto& p = frame.pairs[pair];
            flangers[i].process (p[0], p[1]);
            p[0] *= flangerMakeUp;
            p[1] *= flangerMakeUp;
        }
        else
        {
            flangers[i].advanceLfo();
        }
    }

    for (size_t i = 0; i < 2; ++i)
    {
        const auto pair = (size_t) EffectBusFrame::chorusOut + i;
        if (frame.used[pair] != 0)
        {
            auto& p = frame.pairs[pair];
            choruses[i].process (p[0], p[1]);
            p[0] *= chorusMakeUp;
            p[1] *= chorusMakeUp;
        }
        else
        {
            choruses[i].advanceLfo();
        }
    }
    return frame;
}

StereoSample EffectRouter::finish (EffectBusFrame& frame) noexcept
{
    const auto& p = frame.pairs;
    double dL = 0.0, dR = 0.0;
    const bool delayUsed = frame.used[EffectBusFrame::dryDelay] != 0 || frame.used[EffectBusFrame::phaserDelay] != 0
                           || frame.used[EffectBusFrame::flangerDelay] != 0 || frame.used[EffectBusFrame::chorusDelay] != 0;
    if (delayUsed)
    {
        dL = p[1][0] + p[3][0] + p[5][0] + p[7][0];
        dR = p[1][1] + p[3][1] + p[5][1] + p[7][1];
        delay.process (dL, dR); // with no section on the delay bus, the echo tail is frozen
    }

    StereoSample out;
    out.left = std::tanh (dL + p[0][0] + p[2][0] + p[4][0] + p[6][0]);
    out.right = std::tanh (dR + p[0][1] + p[2][1] + p[4][1] + p[6][1]);
    return out;
}
} // namespace veltrane
