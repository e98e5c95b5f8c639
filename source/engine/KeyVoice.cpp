/*
 * Sets up and steers one key's voice outside the per-sample render. prepare tunes the section
 * filters to the rate and the key. noteOn stores the note and velocity, refreshes levels, switches
 * and envelope times from the parameter snapshot, triggers all six envelopes and key-tracks the
 * filters of the sections that are on. noteOff, the pedal and stopNow act only on the envelopes.
 */
#include "engine/KeyVoice.h"

#include "dsp/Math.h"
#include "effects/NyquistLimit.h"
#include "engine/CutoffLimits.h"
#include "engine/LevelRule.h"

#include <cmath>

namespace veltrane
{
namespace
{
    constexpr double kPianoPhaseHz = 380.0;
    constexpr double kClavichordPedalDecay = 2.0; // the pedal lets the clavichord ring 2 s longer

} // namespace

KeyVoice::KeyVoice (int k, const ParameterBlock* params) noexcept
    : key (k),
      leftHand (isLeftHand (k)),
      oscillator (k),
      parameters (params)
{
    using Type = TptOnePole::Type;
    pianoToneFilter.setType (Type::lowpass);
    pianoPhaseFilter.setType (Type::allpass);
    clavichordFilter.setType (Type::highpass);
    bassFilter.setType (Type::lowpass);
    // The TPT filters start at 1 kHz until prepare and note-on set them.
}

void KeyVoice::prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
{
    spec = newSpec;
    oscillator.prepare (spec);
    for (auto& e : envelopes)
        e.prepare (spec);

    const double rate = spec.sampleRate;
    using Type = TptOnePole::Type;

    pianoToneFilter.prepare (rate);
    pianoToneFilter.setType (Type::lowpass);

    pianoPhaseFilter.prepare (rate);
    pianoPhaseFilter.setType (Type::allpass);
    pianoPhaseFilter.setCutoffFrequency (kPianoPhaseHz);

    clavichordFilter.prepare (rate);
    clavichordFilter.setType (Type::highpass);

    bassFilter.prepare (rate);
    bassFilter.setType (Type::lowpass);

    // The brass and cello tone filters depend on the key alone: f = A440 * 2^((key-69)/12),
    // brass at 3f (20 Hz floor, below Nyquist), cello at 3.5f.
    const double f = 440.0 * math::exp2 ((key - 69) / 12.0);
    // setSpec keeps the filter memory, and it must come before setCutoff, which computes the
    // coefficient at the rate last given.
    brassToneFilter.setSpec (spec);
    double brassCutoff = 3.0 * f;
    // The floor is tested first, so a cutoff under 20 Hz never reaches belowNyquist; the cello
    // cutoff gets neither limit.
    brassCutoff = brassCutoff < kLowestCutoffHz ? kLowestCutoffHz : belowNyquist (brassCutoff, spec.sampleRate);
    brassToneFilter.setCutoff (brassCutoff);

    celloFilter.setSpec (spec);
    celloFilter.setCutoff (3.5 * f);
}

bool KeyVoice::isSectionOn (Section section) const noexcept
{
    const auto& p = *parameters;
    switch (section)
    {
        // Bass sounds only on left-hand keys, whatever the switch says for the right.
        case Section::bass:       return leftHand && p.isOn (Slot::swBassOn);
        case Section::piano:      return p.isOn (leftHand ? Slot::lhswPiano : Slot::rhswPiano);
        case Section::clavichord: return p.isOn (leftHand ? Slot::lhswClavichord : Slot::rhswClavichord);
        case Section::brass:      return p.isOn (leftHand ? Slot::lhswBrass : Slot::rhswBrass);
        case Section::cello:      return p.isOn (leftHand ? Slot::lhswCello : Slot::rhswCello);
        case Section::violin:     return p.isOn (leftHand ? Slot::lhswViolin : Slot::rhswViolin);
    }
    // Reached only for a value outside the six sections.
    return false;
}

void KeyVoice::noteOn (int k, int v) noexcept
{
    note = k;
    velocity = v;
    // Must run first: the tracking below reads sectionOn, and the velocity gain needs the new
    // velocity.
    updateVoiceControls();

    for (auto& e : envelopes)
        e.trigger();

    // Key tracking, only for the sections that are on now; the others keep their last values.
    const double e = (note - 60) / 12.0;
    const double rate = spec.sampleRate;
    const auto tracked = [this, e, rate] (Section s)
    {
        const auto& vo = parameters->voicing (s);
        return belowNyquist (vo.cutoffBase.cur * math::exp2 (e * vo.keyTrack.cur), rate);
    };
    if (sectionOn[(size_t) Section::bass])
        bassCutoff = tracked (Section::bass);
    if (sectionOn[(size_t) Section::piano])
        pianoCutoff = tracked (Section::piano);
    if (sectionOn[(size_t) Section::clavichord])
    {
        // The factor exp2(e * 0) is 1, so the clavichord cutoff is the timbre setting alone, held
        // below Nyquist and set only when it differs.
        const double c = belowNyquist (parameters->cur (Slot::clavichTimbre) * math::exp2 (e * 0.0), rate);
        if (c != clavichordFilter.getCutoffFrequency())
            clavichordFilter.setCutoffFrequency (c);
    }

    active = true;
}

void KeyVoice::noteOff() noexcept
{
    for (auto& e : envelopes)
        e.release();
}

void KeyVoice::setSustainPedal (bool down) noexcept
{
    pedalDown = down;
    for (auto& e : envelopes)
    {
        // The hold is cleared before release is asked for, for every envelope.
        e.hold (down);
        if (! down)
            e.release();
    }
}

void KeyVoice::stopNow() noexcept
{
    for (auto& e : envelopes)
        e.forceIdle();
}

double KeyVoice::RememberedGain::of (double newDb) noexcept
{
    // A NaN level never matches, so it is converted every time, as before.
    if (! (newDb == db))
    {
        // The NaN that db starts with makes the first call convert as well.
        db = newDb;
        gain = dbToGain (newDb);
    }
    return gain;
}

void KeyVoice::updateVoiceControls() noexcept
{
    const auto& p = *parameters;

    // Each entry serves one level only, so its stored gain is reused while that level stays
    // unchanged.
    auto* g = rememberedGains.data();
    bassGain = g[0].of (p.cur (Slot::bassVolume));
    brassGainLeft = g[1].of (p.cur (Slot::lhBrass));
    brassGainRight = g[2].of (p.cur (Slot::rhBrass));
    pianoGainLeft = g[3].of (p.cur (Slot::lhPiano));
    pianoGainRight = g[4].of (p.cur (Slot::rhPiano));
    pianosGain = g[5].of (p.cur (Slot::pianoVolume));
    clavichordGainLeft = g[6].of (p.cur (Slot::lhClavichord));
    clavichordGainRight = g[7].of (p.cur (Slot::rhClavichord));
    celloGainLeft = g[8].of (p.cur (Slot::lhCello));
    celloGainRight = g[9].of (p.cur (Slot::rhCello));
    violinGainLeft = g[10].of (p.cur (Slot::lhViolin));
    violinGainRight = g[11].of (p.cur (Slot::rhViolin));

    for (int section = 0; section < kNumSections; ++section)
        sectionOn[(size_t) section] = isSectionOn (static_cast<Section> (section));

    // Square law from g0 at velocity 0 to 1 at 127; VELOCITY DEPTH sets g0.
    const double g0 = 1.0 - 0.8 * p.cur (Slot::velocityDepth);
    const double vel = velocity / 127.0;
    noteVelocityGain = g0 + (1.0 - g0) * vel * vel;

    // A higher clavichord high-pass removes level; H^2 gives it back (H runs 1..2 over 820..5000 Hz).
    clavichordCompensation = (p.cur (Slot::clavichTimbre) - 820.0) / 4180.0 + 1.0;

    const double brassAttack = p.cur (Slot::brassAttack);
    const double stringsAttack = p.cur (Slot::stringsAttack);
    const double length = p.cur (Slot::Sustain);

    const auto setFrom = [&] (Section s, double extraAttack, double extraDecay, double extraRelease)
    {
        const auto& v = p.voicing (s);
        envelopes[(size_t) s].setTimes (v.attack.cur + extraAttack, v.decay.cur + extraDecay, v.sustain.cur, v.release.cur + extraRelease);
    };

    setFrom (Section::bass, 0.0, 0.0, 0.0);
    setFrom (Section::piano, 0.0, 0.0, 0.0);
    // Reads pedalDown as stored at this update. setSustainPedal does not call this method, so a
    // pedal change alters the clavichord decay only from the next update.
    setFrom (Section::clavichord, 0.0, pedalDown ? kClavichordPedalDecay : 0.0, 0.0);
    // Brass, cello and violin add the shared attack to their own, and the Sustain length to their
    // release; cello and violin share one attack.
    setFrom (Section::brass, brassAttack, 0.0, length);
    setFrom (Section::cello, stringsAttack, 0.0, length);
    setFrom (Section::violin, stringsAttack, 0.0, length);
}

} // namespace veltrane
