#include "effects/EffectRouter.h"

#include <cmath>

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
        const bool toDelay = sw.delay > 0.5;
        int pair = EffectBusFrame::dryOut;
        if (sw.phasing > 0.5)
            pair = EffectBusFrame::phaserOut;
        else if (sw.flanger > 0.5)
            pair = EffectBusFrame::flangerOut;
        else if (sw.chorus > 0.5 && b != (size_t) Bus::strings) // STRINGS has its own chorus insert
            pair = EffectBusFrame::chorusOut;
        routes[b] = pair + (toDelay ? 1 : 0);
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
