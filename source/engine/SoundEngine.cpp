#include "engine/SoundEngine.h"

#include "dsp/MathArrays.h"
#include "effects/NoteDivision.h"
#include "effects/SilenceSkipping.h"
#include "engine/LevelRule.h"

#include <cmath>
#include <type_traits>

namespace veltrane
{
namespace
{
    // Fixed section gains of the mix: the bus sums are scaled by 0.15 and by these.
    constexpr double kBusScale = 0.15;
    constexpr double kBassGain = 2.5;
    constexpr double kBrassMakeUp = 6.666666666666667;
    constexpr double kBrassGain = 0.6;
    constexpr double kPianosGain = 1.3;
    constexpr double kStringsGain = 0.4;
    constexpr double kMaxResonance = 3.9;
    constexpr double kBrassFilterSustainDb = -8.0;
    constexpr double kStringsBandPassHz = 1500.0;
    constexpr double kStringsBandPassQ = 0.7;

    /** The effect switches of one section bus. */
    struct BusSwitchSlots
    {
        Slot phasing, flanger, chorus, reso, delay;
    };

    // In bus order.
    constexpr BusSwitchSlots kBusSwitches[kNumBuses] = {
        { Slot::EffswBassPhasing, Slot::EffswBassFlanger, Slot::EffswBassChorus, Slot::EffswBassReso, Slot::EffswBassDelay },
        { Slot::EffswBrassPhasing, Slot::EffswBrassFlanger, Slot::EffswBrassChorus, Slot::EffswBrassReso, Slot::EffswBrassDelay },
        { Slot::EffswPianosPhasing, Slot::EffswPianosFlanger, Slot::EffswPianosChorus, Slot::EffswPianosReso, Slot::EffswPianosDelay },
        { Slot::EffswStringsPhasing, Slot::EffswStringsFlanger, Slot::EffswStringsChorus, Slot::EffswStringsReso, Slot::EffswStringsDelay },
    };

    PhaserEffect::Settings phaserSettings (const ParameterBlock& p) noexcept
    {
        PhaserEffect::Settings s;
        s.color = p.cur (Slot::PhaseColor);
        s.stereo = p.isOn (Slot::PhaseStereo);
        s.asymmetry = p.cur (Slot::PhaseLfoAsymetry);
        s.stages = p.cur (Slot::PhaseNbStageActive);
        s.frequency = p.cur (Slot::PhaseLfoFrequency);
        s.wet = p.cur (Slot::PhaseWetAmount);
        s.spread = p.cur (Slot::PhaseSpread);
        return s;
    }

    FlangerEffect::Settings flangerSettings (const ParameterBlock& p) noexcept
    {
        FlangerEffect::Settings s;
        s.lfoFrequency = p.cur (Slot::FlaLfoFreq);
        s.lfoAsymmetry = p.cur (Slot::FlaLfoAsym);
        s.sinus = p.isOn (Slot::FlaSinus);
        s.color = p.cur (Slot::FlaColor);
        s.feedback = p.cur (Slot::FlaFeedBack);
        s.wet = p.cur (Slot::FlaWetAmount);
        s.stereo = p.isOn (Slot::FlaStereoMode);
        return s;
    }

    ChorusEffect::Settings chorusSettings (const ParameterBlock& p) noexcept
    {
        ChorusEffect::Settings s;
        s.sinus = p.isOn (Slot::ChoSinus);
        s.lfoFrequency = p.cur (Slot::ChoLfoFreq);
        s.depth = p.cur (Slot::ChoDepth);
        s.wet = p.cur (Slot::ChoWetAmount);
        s.stereo = p.isOn (Slot::ChoStereoMode);
        s.asymmetry = p.cur (Slot::ChoAsym);
        return s;
    }

    DelayEffect::Settings delaySettings (const ParameterBlock& p) noexcept
    {
        DelayEffect::Settings s;
        s.time = p.cur (Slot::DelayTime);
        s.feedback = p.cur (Slot::DelayFeedBack);
        s.mix = p.cur (Slot::DelayMixAmount);
        s.stereo = p.isOn (Slot::DelayStereo);
        s.timeSynced = p.cur (Slot::DelayTimeSynced);
        s.flutter = p.cur (Slot::DelayFlutter);
        return s;
    }

    ResonatorEffect::Settings resonatorSettings (const ParameterBlock& p) noexcept
    {
        ResonatorEffect::Settings s;
        s.lowGain = p.cur (Slot::ResLowGain);
        s.midGain = p.cur (Slot::ResMidGain);
        s.highGain = p.cur (Slot::ResHighGain);
        s.dryWet = p.cur (Slot::ResDryWet);
        s.pattern = p.cur (Slot::ResPattern);
        return s;
    }
} // namespace

SoundEngine::SoundEngine (ParameterBlock* params) : parameters (params), lanes (params)
{
}

void SoundEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    masterOscillators.prepare (spec);
    pitchBend.prepare (spec);
    lanes.prepare (spec);

    brassEnvelope.prepare (spec);
    brassEnvelope.forceIdle();
    brassFilter.prepare (spec);
    vibratoLfo.prepare (spec);

    ensemble.prepare (spec);
    stringsCrossover.prepare (spec);
    stringsBandPass.setCoefficients (Biquad::bandPass (spec.sampleRate, kStringsBandPassHz, kStringsBandPassQ));
    stringsBandPass.reset();

    for (auto& r : resonators)
        r.prepare (spec);
    stringsChorus.prepare (spec);
    router.prepare (spec);
    effectsLoaded = false;
    steadyControlsLoaded = false;
    restUndisturbed = false;
}

void SoundEngine::updateControls() noexcept
{
    auto& p = *parameters;
    p.takeSnapshot();
    controlsLoaded = true;

    // The SYNC switches are parameters like any other: a patch, the host or
    // the render tool can turn them on without the editor.
    const bool vibratoSync = p.isOn (Slot::vibraSync);
    const bool delaySync = p.isOn (Slot::DelaySync);

    takePitchSetup();
    pitchBend.updateControls();

    if (p.changed (Slot::Accordage))
        masterOscillators.setTuning (p.cur (Slot::Accordage), spec);

    // What follows depends on the parameters, the tempo and the pedal alone:
    // a slice in which none of them moved would set the same values again.
    if (steadyControlsLoaded && silenceSkippingEnabled() && ! p.anyChanged() && hostBpm == steadyBpm
        && sustainPedal == steadyPedal)
        return;
    steadyControlsLoaded = true;
    restUndisturbed = false;
    steadyBpm = hostBpm;
    steadyPedal = sustainPedal;

    brassEnvelope.setTimes (p.cur (Slot::bFilterAttack), p.cur (Slot::bFilterDecay), kBrassFilterSustainDb, p.cur (Slot::Sustain));

    lanes.updateControls();

    stringsCrossover.update (p.cur (Slot::stringsTimbre), p.changed (Slot::stringsTimbre));
    ensemble.loadParameters();

    // Vibrato rate: free in Hz, or one cycle per note division of the host tempo.
    double rate = vibratoSync ? 1000.0 / noteDivisionMs ((int) p.cur (Slot::vibraSpeedSynced), hostBpm)
                              : p.cur (Slot::vibraSpeed);
    rate = (double) (float) rate;
    vibratoLfo.setFrequency (rate);
    vibratoOn = p.isOn (Slot::vibraSwitch);
    vibratoDepth = p.cur (Slot::vibraDepth);

    // The effects' settings follow the parameters and the tempo alone: a slice
    // in which neither moved would load the same values again.
    if (effectsLoaded && ! p.anyChanged() && hostBpm == effectsBpm)
        return;
    effectsLoaded = true;
    effectsBpm = hostBpm;

    EffectRouter::Settings rs;
    rs.phaser = phaserSettings (p);
    rs.flanger = flangerSettings (p);
    rs.chorus = chorusSettings (p);
    rs.delay = delaySettings (p);
    rs.delaySync = delaySync;
    rs.hostBpm = hostBpm;
    for (size_t b = 0; b < (size_t) kNumBuses; ++b)
    {
        const auto& slots = kBusSwitches[b];
        auto& sw = rs.switches[b];
        sw.phasing = p.isOn (slots.phasing);
        sw.flanger = p.isOn (slots.flanger);
        sw.chorus = p.isOn (slots.chorus);
        sw.delay = p.isOn (slots.delay);
        resoOn[b] = p.isOn (slots.reso);
    }
    router.loadParameters (rs);

    stringsChorus.loadParameters (rs.chorus, true);
    stringsChorusOn = p.isOn (Slot::EffswStringsChorus);
    stringsChorusMakeUp = 1.0 + 0.3 * p.cur (Slot::ChoWetAmount);
    stringsBandPassOn = p.cur (Slot::EffswStringsReso) < 0.5;

    const auto reso = resonatorSettings (p);
    for (auto& r : resonators)
        r.loadParameters (reso);
}

void SoundEngine::takePitchSetup() noexcept
{
    if (const auto* setup = pitchSetups.take())
    {
        masterOscillators.setRatios (setup->masterRatios);
        pitchBend.setRange (setup->bendRange);
    }
}

void SoundEngine::noteOn (int key, int velocity) noexcept
{
    // A note can arrive before the first slice was ever rendered (a MIDI file
    // starting at time 0, the first block after start-up). The snapshot then
    // still holds placeholders: the switches would all read off, so the key
    // tracking and the brass filter trigger would be lost for that note.
    if (! controlsLoaded)
        updateControls();

    ++heldNoteCount;
    restUndisturbed = false;
    lanes.noteOn (key, velocity);

    // One filter envelope for the whole brass bus: the first key of a phrase
    // opens it; later keys restart it only with RETRIGGER.
    const auto& p = *parameters;
    const bool brassOn = p.isOn (isLeftHand (key) ? Slot::lhswBrass : Slot::rhswBrass);
    if (brassOn && (brassEnvelope.isIdle() || p.isOn (Slot::bswRetrigger)))
    {
        brassTriggerVelocity = velocity;
        brassEnvelope.trigger();
    }
}

void SoundEngine::noteOff (int key) noexcept
{
    restUndisturbed = false;
    lanes.noteOff (key);

    // The brass filter closes only when the last key goes up.
    if (--heldNoteCount <= 0)
    {
        heldNoteCount = 0;
        brassEnvelope.release();
    }
}

void SoundEngine::sustainOn() noexcept
{
    sustainPedal = true;
    restUndisturbed = false;
    lanes.setSustainPedal (true);
}

void SoundEngine::sustainOff() noexcept
{
    // Releases every sounding envelope, also of keys still held down.
    sustainPedal = false;
    restUndisturbed = false;
    lanes.setSustainPedal (false);
}

void SoundEngine::setHostTempo (double bpm) noexcept
{
    hostBpm = usableTempo (bpm);
}

void SoundEngine::panicReset() noexcept
{
    sustainPedal = false;
    sustainOff();
    for (int key = kLowestKey; key <= kHighestKey; ++key)
        noteOff (key);

    brassEnvelope.forceIdle();
    lanes.stopNow();
    restUndisturbed = false;
    pitchBend.centre();
}

bool SoundEngine::restChecksPass() noexcept
{
    resting = false;
    restUndisturbed = false;
    if (! silenceSkippingEnabled() || ! lanes.isSilent() || ! brassEnvelope.isAtRest())
        return false;
    for (size_t b = 0; b < (size_t) kNumBuses; ++b)
        if (resoOn[b] && ! resonators[b].isAtRest())
            return false;
    if ((stringsBandPassOn && ! stringsBandPass.isAtRest())
        || (stringsChorusOn && ! (stringsChorus.isAtRest() && std::isfinite (stringsChorusMakeUp))) || ! ensemble.isAtRest()
        || ! router.isAtRest())
        return false;

    // The brass envelope rests, so the filter's cutoff is the one its first
    // sample would set (the samples after it change nothing).
    const auto& p = *parameters;
    brassFilter.setResonance (kMaxResonance * juce::jlimit (0.0, 1.0, p.cur (Slot::bFilterEmphasis)));
    followBrassEnvelope (brassEnvelope.getOutput(), p.cur (Slot::bFilterContour), p.cur (Slot::velocityDepth));

    // The brass filter and the STRINGS tilt may hold a tail that flushed
    // products keep a little above the smallest normal number, going round
    // two samples for ever. What they put out must reach their buses as exact
    // silence; then only where they stand in their round moves.
    brassCycles = ! brassFilter.isAtRest();
    if (brassCycles)
    {
        const double gain = dbToGain (p.cur (Slot::masterVolume));
        const auto bus = [gain] (double y) { return y * kBrassMakeUp * kBusScale * gain * kBrassGain; };
        double first = 0.0, second = 0.0;
        if (! brassFilter.silenceCycles (first, second) || bus (first) != 0.0 || bus (second) != 0.0)
            return false;
    }
    stringsCycle = ! stringsCrossover.isAtRest();
    if (stringsCycle)
    {
        double first = 0.0, second = 0.0;
        if (! stringsCrossover.silenceCycles (first, second) || first != 0.0 || second != 0.0)
            return false;
    }

    return true;
}

bool SoundEngine::restThrough (int numSamples) noexcept
{
    // Rested through the slice before, and since then no event, no parameter,
    // no tempo and no pedal moved: silence into stages at rest left them at
    // rest, so every check below would answer as it did then.
    if (! (resting && restUndisturbed && silenceSkippingEnabled()) && ! restChecksPass())
        return false;

    // What a render moves in silence: the vibrato, the bend's glide and the
    // masters (the next note starts on the phases it would have found), the
    // sweeps, the lines and the delay's glide. The LFOs' steps are all that
    // is left to count: gathered, they run side by side.
    Lfo::Group sweeps;
    if (! vibratoOn && ! pitchBend.isGliding())
    {
        // As advanceMasters() takes a steady pitch that no voice reads.
        sweeps.add (vibratoLfo);
        vibratoRatio = 1.0;
        masterOscillators.advanceSteadily (vibratoRatio * pitchBend.nextRatio(), numSamples);
    }
    else
    {
        for (int start = 0; start < numSamples; start += kChunk)
            advanceMasters (std::min (kChunk, numSamples - start), false);
    }
    if (brassCycles)
        brassFilter.skipCycles (numSamples);
    if (stringsCycle)
        stringsCrossover.skipCycles (numSamples);
    if (stringsChorusOn)
        stringsChorus.skipSilence (numSamples, sweeps);
    ensemble.skipSilence (numSamples, sweeps);
    router.skipSilence (numSamples, sweeps);
    sweeps.advance (numSamples);
    resting = true;
    restUndisturbed = true;
    return true;
}

void SoundEngine::render (double* left, double* right, int numSamples) noexcept
{
    if (spec.numChannels == 0 || numSamples <= 0 || left == nullptr)
        return;

    const bool writeRight = spec.numChannels >= 2 && right != nullptr && right != left;
    if (restThrough (numSamples))
    {
        std::fill (left, left + numSamples, 0.0);
        if (writeRight)
            std::fill (right, right + numSamples, 0.0);
        return;
    }

    const auto& p = *parameters;
    const double mainGain = dbToGain (p.cur (Slot::masterVolume));
    brassFilter.setResonance (kMaxResonance * juce::jlimit (0.0, 1.0, p.cur (Slot::bFilterEmphasis)));

    const double contour = p.cur (Slot::bFilterContour);
    const double velocityDepth = p.cur (Slot::velocityDepth);

    // Every stage runs over a chunk at a time. Each keeps its own state and
    // none feeds back into an earlier one within a sample, so the samples are
    // the same as running all stages sample by sample.
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = std::min (kChunk, numSamples - start);
        renderVoices (n);
        mixBlock (n, mainGain, contour, velocityDepth, left + start, writeRight ? right + start : unusedRight.data());
    }
}

void SoundEngine::renderVoices (int n) noexcept
{
    for (auto& bus : busSums)
        std::fill (bus.begin(), bus.begin() + n, 0.0);

    // Tick: vibrato and masters, then the brass filter envelope, sample by
    // sample; the masters' phases and steps are kept for the voices.
    advanceMasters (n, ! lanes.isSilent());
    for (int j = 0; j < n; ++j)
    {
        brassEnvelope.step();
        brassEnvelopeOut[(size_t) j] = brassEnvelope.getOutput();
    }

    // The sounding keys, several per instruction. Envelopes and voices never
    // read one another, so each key runs exactly as it would alone.
    if (! lanes.isSilent())
    {
        double* sums[] = { busSums[0].data(), busSums[1].data(), busSums[2].data(), busSums[3].data() };
        lanes.render (masterPhases.data(), masterSteps.data(), n, sums);
    }
}

void SoundEngine::advanceMasters (int n, bool keepPhases) noexcept
{
    // The vibrato's pitch ratios of the whole chunk first, side by side.
    double* const ratios = vibratoRatios.data();
    vibratoLfo.advancePhases (ratios, n);
    if (vibratoOn)
    {
        vibratoLfo.sines (ratios, 0.0, ratios, n);
        for (int j = 0; j < n; ++j)
            ratios[j] = ratios[j] * vibratoDepth / 12.0;
        math::exp2 (ratios, ratios, n);
    }
    else if (! keepPhases && ! pitchBend.isGliding())
    {
        // A steady pitch that no voice reads: every sample takes the same step.
        vibratoRatio = 1.0;
        masterOscillators.advanceSteadily (vibratoRatio * pitchBend.nextRatio(), n);
        return;
    }
    else
        std::fill (ratios, ratios + n, 1.0);

    // Each sample's ratio with the bend (exactly 1 at rest, leaving the
    // vibrato's ratio as it is), then the masters along them.
    for (int j = 0; j < n; ++j)
    {
        vibratoRatio = ratios[j];
        ratios[j] = vibratoRatio * pitchBend.nextRatio();
    }
    if (keepPhases)
    {
        masterOscillators.advanceInto (ratios, n, masterPhases.data(), masterSteps.data());
        return;
    }
    for (int j = 0; j < n; ++j)
        masterOscillators.advance (ratios[j]);
}

void SoundEngine::followBrassEnvelope (double envelope, double contour, double velocityDepth) noexcept
{
    if (! brassCutoffKnown || envelope != lastBrassEnvelope || contour != lastContour || velocityDepth != lastVelocityDepth
        || brassTriggerVelocity != lastBrassVelocity)
    {
        brassFilter.setCutoff (brassCutoff.cutoffFor (contour, velocityDepth, brassTriggerVelocity, envelope));
        brassCutoffKnown = true;
        lastBrassEnvelope = envelope;
        lastContour = contour;
        lastVelocityDepth = velocityDepth;
        lastBrassVelocity = brassTriggerVelocity;
    }
}

void SoundEngine::mixBlock (int n, double gain, double contour, double velocityDepth, double* left, double* right) noexcept
{
    double* bass = busSums[0].data();
    double* brass = busSums[1].data();
    double* pianos = busSums[2].data();
    double* strings = busSums[3].data();

    for (int j = 0; j < n; ++j)
    {
        bass[j] = bass[j] * kBusScale * gain * kBassGain;
        pianos[j] = pianos[j] * kBusScale * gain * kPianosGain;
        strings[j] = strings[j] * kBusScale * gain * kStringsGain;
    }

    // Section RESO inserts, each with its own resonator state. The buses
    // that sound run side by side: independent chains, one pass over the
    // block. BRASS takes its insert after its filter, further down.
    std::array<size_t, kNumBuses> resoBuses {};
    size_t resoCount = 0;
    for (size_t b = 0; b < (size_t) kNumBuses; ++b)
        if (b != (size_t) Bus::brass && resoOn[b] && ! (isSilent (busSums[b].data(), n) && resonators[b].isAtRest()))
            resoBuses[resoCount++] = b;
    for (int j = 0; j < n; ++j)
        for (size_t r = 0; r < resoCount; ++r)
        {
            double& x = busSums[resoBuses[r]][(size_t) j];
            x = resonators[resoBuses[r]].processSample (x);
        }

    // The STRINGS chain: resonator or fixed band-pass, chorus insert, ensemble,
    // timbre. With no chorus between them, a band-pass ahead of a sounding
    // ensemble (which runs whatever reaches it) joins the pass below.
    const bool bandPassRuns = stringsBandPassOn && ! (isSilent (strings, n) && stringsBandPass.isAtRest());
    const bool bandPassAlong = bandPassRuns && ! stringsChorusOn && ! ensemble.isAtRest();
    if (bandPassRuns && ! bandPassAlong)
        for (int j = 0; j < n; ++j)
            strings[j] = 2.0 * stringsBandPass.processSample (strings[j]);

    if (stringsChorusOn)
    {
        if (isSilent (strings, n) && stringsChorus.isAtRest() && std::isfinite (stringsChorusMakeUp))
        {
            stringsChorus.skipSilence (n);
        }
        else
        {
            // The insert is mono: both its sides would put out the same sample.
            stringsChorus.processMono (strings, n);
            for (int j = 0; j < n; ++j)
                strings[j] = (strings[j] * stringsChorusMakeUp + strings[j] * stringsChorusMakeUp) * 0.5;
        }
    }

    // The BRASS filter, the STRINGS band-pass, ensemble and timbre, and the
    // BRASS RESO insert in one pass: each a recursion that waits on its own
    // last sample, so side by side each fills the others' waits. A stage
    // joins the pass when whether it runs is known before it: the ensemble
    // always; the timbre and the resonator when they sound already (they run
    // whatever reaches them) or, for the timbre, when the ensemble rests. One
    // at rest after a stage that runs waits to see whether that stage put out
    // sound. The filter's cutoff follows the envelope sample by sample (the
    // coefficients move only past 0.1 Hz, so every step counts), and silence
    // into a ladder at rest stays silence.
    static_assert (kChunk <= StringEnsemble::kMaxBlock);
    const bool ensembleRuns = bandPassAlong || ! (isSilent (strings, n) && ensemble.isAtRest());
    if (ensembleRuns)
        ensemble.planBlock (n);
    else
        ensemble.skipSilence (n);
    const bool timbreAlong = ensembleRuns ? ! stringsCrossover.isAtRest() : ! (isSilent (strings, n) && stringsCrossover.isAtRest());
    auto& brassReso = resonators[(size_t) Bus::brass];
    const bool brassResoAlong = resoOn[(size_t) Bus::brass] && ! brassReso.isAtRest();

    const bool skip = silenceSkippingEnabled();
    const auto onePass = [&] (auto withReso, auto withBandPass, auto withEnsemble, auto withTimbre) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            followBrassEnvelope (brassEnvelopeOut[(size_t) j], contour, velocityDepth);
            const double x = brass[j] * kBusScale;
            const double y = x == 0.0 && skip && brassFilter.isAtRest() ? 0.0 : brassFilter.process (x);
            brass[j] = y * kBrassMakeUp * kBusScale * gain * kBrassGain;
            if constexpr (decltype (withReso)::value)
                brass[j] = brassReso.processSample (brass[j]);
            if constexpr (decltype (withBandPass)::value)
                strings[j] = 2.0 * stringsBandPass.processSample (strings[j]);
            if constexpr (decltype (withEnsemble)::value)
                strings[j] = ensemble.processPlanned (strings[j], j);
            if constexpr (decltype (withTimbre)::value)
                strings[j] = stringsCrossover.process (strings[j]);
        }
    };
    // The switches above as types: each combination its own loop, with no test inside.
    const auto choose = [] (bool on, auto next) noexcept
    {
        if (on)
            next (std::true_type {});
        else
            next (std::false_type {});
    };
    choose (brassResoAlong, [&] (auto reso) noexcept {
        choose (bandPassAlong, [&] (auto bandPass) noexcept {
            choose (ensembleRuns, [&] (auto ens) noexcept {
                choose (timbreAlong, [&] (auto timbre) noexcept { onePass (reso, bandPass, ens, timbre); });
            });
        });
    });

    // Stages at rest behind one that ran: they run only on sound.
    if (ensembleRuns && ! timbreAlong && ! isSilent (strings, n))
        for (int j = 0; j < n; ++j)
            strings[j] = stringsCrossover.process (strings[j]);
    if (resoOn[(size_t) Bus::brass] && ! brassResoAlong && ! isSilent (brass, n))
        for (int j = 0; j < n; ++j)
            brass[j] = brassReso.processSample (brass[j]);

    router.processBlock ({ bass, brass, pianos, strings }, left, right, n);
}
} // namespace veltrane
