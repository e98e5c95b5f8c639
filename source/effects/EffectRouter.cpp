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
    /** Runs one bus effect over a block, or lets it skip a silent block at
        rest, its sweep's steps left to the group. */
    template <typename Effect>
    void runBusEffect (Effect& effect, double* l, double* r, int n, double makeUp, Lfo::Group& sweeps) noexcept
    {
        if (std::isfinite (makeUp) && isSilent (l, n) && isSilent (r, n) && effect.isAtRest())
        {
            if constexpr (std::is_same_v<Effect, PhaserEffect>)
                effect.skipSilence (sweeps);
            else
                effect.skipSilence (n, sweeps);
            return; // silence times the make-up gain is the same silence
        }
        effect.processBlock (l, r, n);
        for (int i = 0; i < n; ++i)
        {
            l[i] *= makeUp;
            r[i] *= makeUp;
        }
    }

    /** A bus effect no section is routed to: the sweeps of the flanger and
        the chorus run on (their steps left to the group), the phaser stays frozen. */
    template <typename Effect>
    void idleBusEffect (Effect& effect, Lfo::Group& sweeps) noexcept
    {
        if constexpr (! std::is_same_v<Effect, PhaserEffect>)
            effect.idleSweep (sweeps);
    }

    /** terms[0] + terms[1] + ... in that order, sample by sample. The pairs no
        section is on would add +0 here and there: that can only turn a -0 sum
        into +0 (a sum is -0 only when every term is), so one +0 at the end
        stands for all of them, and they are never filled or read. */
    void sumInOrder (const double* const* terms, int count, bool unusedTerms, double* out, int n) noexcept
    {
        if (count == 0)
        {
            std::fill (out, out + n, 0.0);
            return;
        }
        std::copy (terms[0], terms[0] + n, out);
        for (int t = 1; t < count; ++t)
            for (int i = 0; i < n; ++i)
                out[i] += terms[t][i];
        if (unusedTerms)
            for (int i = 0; i < n; ++i)
                out[i] += 0.0;
    }
} // namespace

void EffectRouter::processBlock (const std::array<const double*, kNumBuses>& sections, double* left, double* right, int n) noexcept
{
    jassert (n <= kMaxBlock);

    // Each used pair sums its sections in bus order, from zero.
    for (size_t p = 0; p < (size_t) kNumPairs; ++p)
    {
        if (! pairUsed[p])
            continue;
        double* const l = pairL[p].data();
        std::fill (l, l + n, 0.0);
        for (size_t b = 0; b < routes.size(); ++b)
            if (routes[b] == (int) p)
                for (int i = 0; i < n; ++i)
                    l[i] += sections[b][i];
        std::copy (l, l + n, pairR[p].begin());
    }

    // The bus effects in pair order, each pair of instances on its out and
    // delay pairs. The sweeps that only step (of effects that skip silence or
    // that no section is routed to) are gathered: one sweep's steps form a
    // chain, several chains run side by side.
    Lfo::Group sweeps;
    const auto runBuses = [this, n, &sweeps] (auto& effects, int firstPair, double makeUp) noexcept
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto p = (size_t) firstPair + i;
            if (pairUsed[p])
                runBusEffect (effects[i], pairL[p].data(), pairR[p].data(), n, makeUp, sweeps);
            else
                idleBusEffect (effects[i], sweeps);
        }
    };
    runBuses (phasers, phaserOut, phaserMakeUp);
    runBuses (flangers, flangerOut, flangerMakeUp);
    runBuses (choruses, chorusOut, chorusMakeUp);
    sweeps.advance (n);

    // The sums: the delay takes the odd pairs; the output, the delay's bus and
    // the even pairs. Each side lists its used terms in order.
    const double* termsL[5];
    const double* termsR[5];
    int count = 0;
    for (const int p : { dryDelay, phaserDelay, flangerDelay, chorusDelay })
        if (pairUsed[(size_t) p])
        {
            termsL[count] = pairL[(size_t) p].data();
            termsR[count++] = pairR[(size_t) p].data();
        }
    const bool delayUsed = count > 0;
    if (delayUsed)
    {
        sumInOrder (termsL, count, count < 4, delayL.data(), n);
        sumInOrder (termsR, count, count < 4, delayR.data(), n);
        if (isSilent (delayL.data(), n) && isSilent (delayR.data(), n) && delay.isAtRest())
            delay.skipSilence (n);
        else
            delay.processBlock (delayL.data(), delayR.data(), n);
    }

    count = 0;
    if (delayUsed)
    {
        termsL[count] = delayL.data();
        termsR[count++] = delayR.data();
    }
    for (const int p : { dryOut, phaserOut, flangerOut, chorusOut })
        if (pairUsed[(size_t) p])
        {
            termsL[count] = pairL[(size_t) p].data();
            termsR[count++] = pairR[(size_t) p].data();
        }
    sumInOrder (termsL, count, count < 5, left, n);
    sumInOrder (termsR, count, count < 5, right, n);

    // The saturation of the whole block, side by side; silence stays the same signed zeros.
    math::tanh (left, left, n);
    math::tanh (right, right, n);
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

void EffectRouter::skipSilence (int n, Lfo::Group& sweeps) noexcept
{
    // As processBlock() with silent sections: each used effect skips the
    // silence, each unused flanger and chorus sweep runs on, the unused
    // phasers stay frozen.
    for (size_t i = 0; i < phasers.size(); ++i)
        if (pairUsed[(size_t) phaserOut + i])
            phasers[i].skipSilence (sweeps);
    const auto skip = [this, n, &sweeps] (auto& effects, int firstPair) noexcept
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            if (pairUsed[(size_t) firstPair + i])
                effects[i].skipSilence (n, sweeps);
            else
                effects[i].idleSweep (sweeps);
        }
    };
    skip (flangers, flangerOut);
    skip (choruses, chorusOut);
    if (pairUsed[dryDelay] || pairUsed[phaserDelay] || pairUsed[flangerDelay] || pairUsed[chorusDelay])
        delay.skipSilence (n, sweeps);
}

} // namespace veltrane
