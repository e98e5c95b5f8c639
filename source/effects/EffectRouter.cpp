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

    // Each used pair sums its sections in bus order, from zero. An unused
    // pair reads as zeros: cleared once, then left alone.
    for (size_t p = 0; p < (size_t) kNumPairs; ++p)
    {
        auto& l = pairL[p];
        if (! pairUsed[p])
        {
            if (! pairCleared[p])
            {
                l.fill (0.0);
                pairR[p].fill (0.0);
                pairCleared[p] = true;
            }
            continue;
        }
        pairCleared[p] = false;
        std::fill (l.begin(), l.begin() + n, 0.0);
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
        delayCleared = false;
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
    else if (! delayCleared)
    {
        delayL.fill (0.0);
        delayR.fill (0.0);
        delayCleared = true;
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

bool EffectRouter::isAtRest() const noexcept
{
    const auto atRest = [this] (const auto& effects, int firstPair, double makeUp) noexcept
    {
        for (size_t i = 0; i < effects.size(); ++i)
            if (pairUsed[(size_t) firstPair + i] && ! (std::isfinite (makeUp) && effects[i].isAtRest()))
                return false;
        return true;
    };
    const bool delayUsed = pairUsed[dryDelay] || pairUsed[phaserDelay] || pairUsed[flangerDelay] || pairUsed[chorusDelay];
    return atRest (phasers, phaserOut, phaserMakeUp) && atRest (flangers, flangerOut, flangerMakeUp)
           && atRest (choruses, chorusOut, chorusMakeUp) && ! (delayUsed && ! delay.isAtRest());
}

void EffectRouter::skipSilence (int n) noexcept
{
    // As processBlock() with silent sections: each used effect skips the
    // silence, each unused flanger and chorus sweep runs on.
    const auto skip = [this, n] (auto& effects, int firstPair) noexcept
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            if (pairUsed[(size_t) firstPair + i])
                effects[i].skipSilence (n);
            else
                idleBusEffect (effects[i], n);
        }
    };
    skip (phasers, phaserOut);
    skip (flangers, flangerOut);
    skip (choruses, chorusOut);
    if (pairUsed[dryDelay] || pairUsed[phaserDelay] || pairUsed[flangerDelay] || pairUsed[chorusDelay])
        delay.skipSilence (n);
}

} // namespace veltrane
