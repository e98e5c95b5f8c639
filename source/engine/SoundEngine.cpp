#include "engine/SoundEngine.h"

#include "effects/NoteDivision.h"
#include "engine/LevelRule.h"

#include <cmath>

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
} // namespace

SoundEngine::SoundEngine (ParameterBlock* params) : parameters (params)
{
    voices.reserve ((size_t) kNumKeys);
    for (int key = kLowestKey; key <= kHighestKey; ++key)
        voices.emplace_back (key, masterOscillators.phases(), params);
}

void SoundEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    masterOscillators.setTuning (tuning, spec);
    for (auto& v : voices)
        v.prepare (spec);

    brassEnvelope.prepare (spec);
    brassEnvelope.forceIdle();
    brassFilter.prepare (spec);
    vibratoLfo.prepare (spec);

    ensemble.prepare (spec);
    stringsCrossover.prepare (spec);
    stringsBandPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (spec.sampleRate, kStringsBandPassHz, kStringsBandPassQ);
    stringsBandPass.reset();

    for (auto& r : resonators)
        r.prepare (spec);
    stringsChorus.prepare (spec);
    router.prepare (spec);
}

void SoundEngine::updateControls() noexcept
{
    auto& p = *parameters;
    p.takeSnapshot();
    controlsLoaded = true;

    // The SYNC switches are parameters like any other: a patch, the host or
    // the render tool can turn them on without the editor.
    vibratoSync = p.isOn (Slot::vibraSync);
    delaySync = p.isOn (Slot::DelaySync);

    if (p.changed (Slot::Accordage))
    {
        tuning = p.cur (Slot::Accordage);
        masterOscillators.setTuning (tuning, spec);
    }

    brassEnvelope.setTimes (p.cur (Slot::bFilterAttack), p.cur (Slot::bFilterDecay), kBrassFilterSustainDb, p.cur (Slot::Sustain));

    for (auto& v : voices)
        v.updateVoiceControls();

    stringsCrossover.update (p.cur (Slot::stringsTimbre), p.changed (Slot::stringsTimbre));
    ensemble.loadParameters();

    // hostBpm may also be written directly (tests, tools); only a usable tempo reaches the sync.
    const double syncBpm = usableTempo (hostBpm);

    // Vibrato rate: free in Hz, or one cycle per note division of the host tempo.
    double rate = vibratoSync ? 1000.0 / noteDivisionMs ((int) p.cur (Slot::vibraSpeedSynced), syncBpm)
                              : p.cur (Slot::vibraSpeed);
    rate = (double) (float) rate;
    vibratoLfo.frequency = rate;
    vibratoLfo.increment = rate * kTwoPi / vibratoLfo.spec.sampleRate;
    vibratoOn = p.isOn (Slot::vibraSwitch);
    vibratoDepth = p.cur (Slot::vibraDepth);

    EffectRouter::Settings rs;
    rs.phaser = { p.cur (Slot::PhaseColor), p.cur (Slot::PhaseStereo), p.cur (Slot::PhaseLfoAsymetry),
                  p.cur (Slot::PhaseNbStageActive), p.cur (Slot::PhaseLfoFrequency), p.cur (Slot::PhaseWetAmount),
                  p.cur (Slot::PhaseSpread) };
    rs.flanger = { p.cur (Slot::FlaLfoFreq), p.cur (Slot::FlaLfoAsym), p.cur (Slot::FlaColor), p.cur (Slot::FlaFeedBack),
                   p.cur (Slot::FlaSinus), p.cur (Slot::FlaWetAmount), p.cur (Slot::FlaStereoMode) };
    rs.chorus = { p.cur (Slot::ChoSinus), p.cur (Slot::ChoLfoFreq), p.cur (Slot::ChoDepth), p.cur (Slot::ChoWetAmount),
                  p.cur (Slot::ChoStereoMode), p.cur (Slot::ChoAsym) };
    rs.delay = { p.cur (Slot::DelayTime), p.cur (Slot::DelayFeedBack), p.cur (Slot::DelayMixAmount), p.cur (Slot::DelayStereo),
                 p.cur (Slot::DelayTimeSynced), p.cur (Slot::DelayFlutter) };
    rs.delaySync = delaySync;
    rs.hostBpm = syncBpm;

    static constexpr Slot switchSlots[kNumBuses][5] = {
        { Slot::EffswBassPhasing, Slot::EffswBassFlanger, Slot::EffswBassChorus, Slot::EffswBassReso, Slot::EffswBassDelay },
        { Slot::EffswBrassPhasing, Slot::EffswBrassFlanger, Slot::EffswBrassChorus, Slot::EffswBrassReso, Slot::EffswBrassDelay },
        { Slot::EffswPianosPhasing, Slot::EffswPianosFlanger, Slot::EffswPianosChorus, Slot::EffswPianosReso, Slot::EffswPianosDelay },
        { Slot::EffswStringsPhasing, Slot::EffswStringsFlanger, Slot::EffswStringsChorus, Slot::EffswStringsReso, Slot::EffswStringsDelay },
    };
    for (size_t b = 0; b < (size_t) kNumBuses; ++b)
    {
        rs.switches[b] = { p.cur (switchSlots[b][0]), p.cur (switchSlots[b][1]), p.cur (switchSlots[b][2]), p.cur (switchSlots[b][4]) };
        resoOn[b] = p.isOn (switchSlots[b][3]);
    }
    router.loadParameters (rs);

    stringsChorus.loadParameters (rs.chorus, true);
    stringsChorusOn = p.isOn (Slot::EffswStringsChorus);
    stringsChorusMakeUp = 1.0 + 0.3 * p.cur (Slot::ChoWetAmount);
    stringsBandPassOn = p.cur (Slot::EffswStringsReso) < 0.5;

    const ResonatorEffect::Settings reso { p.cur (Slot::ResLowGain), p.cur (Slot::ResMidGain), p.cur (Slot::ResHighGain),
                                           p.cur (Slot::ResDryWet), p.cur (Slot::ResPattern) };
    for (auto& r : resonators)
        r.loadParameters (reso);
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
    voiceForKey (key).noteOn (key, velocity);

    // One filter envelope for the whole brass bus: the first key of a phrase
    // opens it; later keys restart it only with RETRIGGER.
    const auto& p = *parameters;
    const bool brassOn = p.isOn (isLeftHand (key) ? Slot::lhswBrass : Slot::rhswBrass);
    if (brassOn && (brassEnvelope.isIdle() || p.isOn (Slot::bswRetrigger)))
    {
        brassTriggerVelocity = velocity;
        brassEnvelope.trigger = true;
    }
}

void SoundEngine::noteOff (int key) noexcept
{
    for (auto& e : voiceForKey (key).envelopes)
        if (! e.hold && ! e.isIdle())
            e.state = AdsrEnvelope::release;

    if (--heldNoteCount <= 0)
    {
        heldNoteCount = 0;
        if (! brassEnvelope.isIdle() && ! brassEnvelope.hold)
            brassEnvelope.state = AdsrEnvelope::release;
    }
}

void SoundEngine::sustainOn() noexcept
{
    sustainPedal = true;
    for (auto& v : voices)
    {
        v.pedalDown = true;
        for (auto& e : v.envelopes)
            e.hold = true;
    }
}

void SoundEngine::sustainOff() noexcept
{
    // Releases every sounding envelope, also of keys still held down.
    sustainPedal = false;
    for (auto& v : voices)
    {
        v.pedalDown = false;
        for (auto& e : v.envelopes)
        {
            e.hold = false;
            if (! e.isIdle())
                e.state = AdsrEnvelope::release;
        }
    }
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
    for (auto& v : voices)
        for (auto& e : v.envelopes)
            e.forceIdle();
}

int SoundEngine::countActiveVoices() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.active ? 1 : 0;
    return n;
}

void SoundEngine::render (double* left, double* right, int numSamples) noexcept
{
    if (spec.numChannels == 0 || numSamples <= 0 || left == nullptr)
        return;

    const auto& p = *parameters;
    const double mainGain = dbToGain (p.cur (Slot::masterVolume));
    brassFilter.setResonance (kMaxResonance * juce::jlimit (0.0, 1.0, p.cur (Slot::bFilterEmphasis)));
    const bool writeRight = spec.numChannels >= 2 && right != nullptr && right != left;

    const double contour = p.cur (Slot::bFilterContour);
    const double velocityDepth = p.cur (Slot::velocityDepth);

    for (int j = 0; j < numSamples; ++j)
    {
        // Tick: vibrato, masters, every envelope.
        vibratoLfo.advanceLfo();
        vibratoRatio = vibratoOn ? std::pow (2.0, vibratoLfo.sine (0.0) * vibratoDepth / 12.0) : 1.0;
        masterOscillators.advance (vibratoRatio);
        brassEnvelope.step();

        // Each voice steps its own envelopes and then renders: envelopes never
        // read another voice, so this is the same as stepping them all first.
        // A free voice has six idle envelopes and no pending trigger (note-on
        // marks it active), so it is skipped altogether.
        SectionSignals sums;
        for (auto& v : voices)
        {
            if (! v.active)
                continue;

            bool anyRunning = false;
            for (auto& e : v.envelopes)
            {
                e.step();
                anyRunning = anyRunning || ! e.isIdle();
            }
            v.active = anyRunning;

            if (! anyRunning)
            {
                v.note = -1;
                v.velocity = 0;
                continue;
            }

            const auto out = v.renderVoice (masterOscillators.scaledIncrement ((v.note + 6) % 12));
            sums.bass += out.bass;
            sums.brass += out.brass;
            sums.pianos += out.pianos;
            sums.strings += out.strings;
        }

        brassFilter.setCutoff (BrassLadderFilter::cutoffFor (contour, velocityDepth, brassTriggerVelocity, brassEnvelope.output));

        const auto out = mixOutput (sums, mainGain);
        left[j] = out.left;
        if (writeRight)
            right[j] = out.right;
    }
}

StereoSample SoundEngine::mixOutput (SectionSignals sums, double gain) noexcept
{
    SectionSignals s;
    s.bass = sums.bass * kBusScale * gain * kBassGain;
    s.brass = brassFilter.process (sums.brass * kBusScale) * kBrassMakeUp * kBusScale * gain * kBrassGain;
    s.pianos = sums.pianos * kBusScale * gain * kPianosGain;
    s.strings = sums.strings * kBusScale * gain * kStringsGain;

    // Section RESO inserts, each with its own resonator state.
    double* values[] = { &s.bass, &s.brass, &s.pianos, &s.strings };
    for (size_t b = 0; b < (size_t) kNumBuses; ++b)
        if (resoOn[b])
            *values[b] = resonators[b].processSample (*values[b]);

    // The STRINGS chain: resonator or fixed band-pass, chorus insert, ensemble, timbre.
    if (stringsBandPassOn)
        s.strings = 2.0 * stringsBandPass.processSample (s.strings);
    if (stringsChorusOn)
    {
        double cL = s.strings, cR = s.strings;
        stringsChorus.process (cL, cR);
        s.strings = (cR * stringsChorusMakeUp + cL * stringsChorusMakeUp) * 0.5;
    }
    s.strings = ensemble.processSample (s.strings);
    s.strings = stringsCrossover.process (s.strings);

    return router.process (s);
}
} // namespace veltrane
