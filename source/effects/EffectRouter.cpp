#include "effects/EffectRouter.h"

#include "dsp/MathArrays.h"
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
        int pair = dryOut;
        if (sw.phasing)
            pair = phaserOut;
        else if (sw.flanger)
            pair = flangerOut;
        else if (sw.chorus && b != (size_t) Bus::strings) // STRINGS has its own chorus insert
            pair = chorusOut;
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

    /** A bus effect no section is routed to: the sweeps of the flanger and
        the chorus run on, the phaser stays frozen. */
    template <typename Effect>
    void idleBusEffect (Effect& effect, int n) noexcept
    {
        if constexpr (! std::is_same_v<Effect, PhaserEffect>)
            for (int i = 0; i < n; ++i)
                effect.advanceLfo();
    }
} // namespace

void EffectRouter::processBlock (const std::array<const double*, kNumBuses>& sections, double* left, double* right, int n) noexcept
{
    jassert (n <= kMaxBlock);

    // Each used pair sums its sections in bus order, from zero.
    for (size_t p = 0; p < (size_t) kNumPairs; ++p)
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

    // The bus effects in pair order, each pair of instances on its out and delay pairs.
    const auto runBuses = [this, n] (auto& effects, int firstPair, double makeUp) noexcept
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto p = (size_t) firstPair + i;
            if (pairUsed[p])
                runBusEffect (effects[i], pairL[p].data(), pairR[p].data(), n, makeUp);
            else
                idleBusEffect (effects[i], n);
        }
    };
    runBuses (phasers, phaserOut, phaserMakeUp);
    runBuses (flangers, flangerOut, flangerMakeUp);
    runBuses (choruses, chorusOut, chorusMakeUp);

    const bool delayUsed = pairUsed[dryDelay] || pairUsed[phaserDelay]
                           || pairUsed[flangerDelay] || pairUsed[chorusDelay];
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
        left[i] = delayL[i] + pairL[0][i] + pairL[2][i] + pairL[4][i] + pairL[6][i];
        right[i] = delayR[i] + pairR[0][i] + pairR[2][i] + pairR[4][i] + pairR[6][i];
    }
    // The saturation of the whole block, side by side; silence stays the same signed zeros.
    math::tanh (left, left, n);
    math::tanh (right, right, n);
}

} // namespace veltrane
