#pragma once

#include "effects/Biquad.h"
#include "effects/ChorusEffect.h"
#include "effects/EffectRouter.h"
#include "effects/Lfo.h"
#include "effects/ResonatorEffect.h"
#include "effects/StringEnsemble.h"
#include "engine/AdsrEnvelope.h"
#include "engine/BrassLadderFilter.h"
#include "engine/LatestValue.h"
#include "engine/MasterOscillators.h"
#include "engine/ParameterBlock.h"
#include "engine/PitchBend.h"
#include "engine/StringsCrossover.h"
#include "engine/VoiceLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace veltrane
{
/** Makes every sound of the instrument: 61 voices bound to their keys, twelve
    shared master oscillators, the brass filter and its envelope, the STRINGS
    chain and the effect buses. Driven by the processor from the audio thread:
    note and pedal events between slices, one control update at the start of
    every slice, one render per slice. */
class SoundEngine
{
public:
    explicit SoundEngine (ParameterBlock* parameters);

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Control-rate update: snapshot all parameters and load voices, filters and effects. */
    void updateControls() noexcept;

    /** Renders numSamples of stereo output; right may equal left (mono) or be null. */
    void render (double* left, double* right, int numSamples) noexcept;

    /** When no voice sounds and every tail has come to rest, a render would
        write exact silence: then this moves numSamples on without writing
        anything and returns true. Only the vibrato, the masters, the sweeps,
        the lines and the delay's glide move, exactly as a render would move
        them, so the next note starts exactly as it would have. Otherwise it
        returns false, and render() is what the slice needs. */
    bool restThrough (int numSamples) noexcept;
    /** Whether the last slice was one of rest. */
    bool isResting() const noexcept { return resting; }

    /** A note-on as the MIDI dispatch plays it: count it, start the key's voice and
        trigger the brass filter envelope when that hand's brass is on and the
        envelope is idle or RETRIGGER is on. key 29..89, velocity 1..127. */
    void noteOn (int key, int velocity) noexcept;
    void noteOff (int key) noexcept;
    void sustainOn() noexcept;
    void sustainOff() noexcept;
    void panicReset() noexcept;
    /** The host's tempo in beats per minute; 0 (or any unusable value) means the
        host gives none, and the synced times follow the default tempo. */
    void setHostTempo (double bpm) noexcept;
    /** The tempo the synced times follow. */
    double getHostTempo() const noexcept { return hostBpm; }

    /** The temperament of the twelve masters and the bend range: a setting of
        the sound, not a parameter, chosen on the message thread. */
    struct PitchSetup
    {
        MasterOscillators::Ratios masterRatios = MasterOscillators::equalTemperament();
        int bendRange = 0; // semitones, 0: the wheel is off
    };
    /** Any thread but the audio thread; it never waits for the audio thread,
        which takes the newest setup at the start of its next slice. */
    void setPitchSetup (const PitchSetup& setup) { pitchSetups.publish (setup); }
    /** A pitch bend message (audio thread): the 14-bit value, 8192 the middle.
        A range set just before counts already. */
    void pitchWheel (int value) noexcept
    {
        takePitchSetup();
        pitchBend.setWheel (value);
    }
    const PitchBend& getPitchBend() const noexcept { return pitchBend; }

    /** What one key's voice is doing. */
    VoiceLanes::KeyView voiceForKey (int key) const noexcept { return lanes.key (key); }
    const VoiceLanes& getVoices() const noexcept { return lanes; }

    const ParameterBlock& getParameters() const noexcept { return *parameters; }
    const MasterOscillators& getMasterOscillators() const noexcept { return masterOscillators; }
    const BrassLadderFilter& getBrassFilter() const noexcept { return brassFilter; }
    double getVibratoRatio() const noexcept { return vibratoRatio; }
    double getVibratoRate() const noexcept { return vibratoLfo.getFrequency(); }
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    int countActiveVoices() const noexcept { return lanes.countSounding(); }
    /** Keys down now (note-ons not yet matched by a note-off). */
    int getHeldNoteCount() const noexcept { return heldNoteCount; }
    /** The one envelope of the brass filter, and the velocity of the note that last triggered it. */
    const AdsrEnvelope& getBrassEnvelope() const noexcept { return brassEnvelope; }
    int getBrassTriggerVelocity() const noexcept { return brassTriggerVelocity; }

private:
    static constexpr int kChunk = EffectRouter::kMaxBlock;

    /** The newest setup from the message thread, if one came. */
    void takePitchSetup() noexcept;

    /** The tick and the voice loop for n samples (at most kChunk): the four
        section sums and the brass filter envelope of every sample. */
    void renderVoices (int n) noexcept;
    /** The section mix and the effect buses for n samples of section sums. */
    void mixBlock (int n, double mainGain, double contour, double velocityDepth, double* left, double* right) noexcept;
    /** The masters' tick for n samples (at most kChunk): the vibrato's pitch
        ratios side by side, then each sample's advance with the bend. With
        keepPhases, the masters' phases and steps of every sample are kept
        for the voices. */
    void advanceMasters (int n, bool keepPhases) noexcept;
    /** The brass filter's cutoff follows its envelope; while the envelope holds
        still (idle, or a sustain) neither the cutoff nor the coefficients move. */
    void followBrassEnvelope (double envelope, double contour, double velocityDepth) noexcept;
    /** Whether every stage is at rest and its tail silent on its bus; sets up the brass filter for the rest. */
    bool restChecksPass() noexcept;

    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    bool sustainPedal = false;
    int heldNoteCount = 0;
    double hostBpm = 120.0; // always usable: setHostTempo() stands in the default for none
    AdsrEnvelope brassEnvelope;
    int brassTriggerVelocity = 127;
    MasterOscillators masterOscillators;
    double vibratoRatio = 1.0;
    PitchBend pitchBend;
    LatestValue<PitchSetup> pitchSetups;
    BrassLadderFilter brassFilter;
    BrassLadderFilter::CutoffFollower brassCutoff;
    ParameterBlock* parameters;
    Lfo vibratoLfo;
    StringEnsemble ensemble;
    StringsCrossover stringsCrossover;
    Biquad stringsBandPass;

    std::array<ResonatorEffect, kNumBuses> resonators;
    ChorusEffect stringsChorus;
    EffectRouter router;

    // Per-slice values of the mix, taken from the snapshot by updateControls().
    std::array<bool, kNumBuses> resoOn {};
    bool stringsChorusOn = false;
    bool stringsBandPassOn = true;
    double stringsChorusMakeUp = 1.0;
    bool vibratoOn = false;
    double vibratoDepth = 0.0;
    bool controlsLoaded = false; // the snapshot holds real values, not the constructor's placeholders

    // Block buffers of one chunk: the four section sums (bus order) and the
    // brass filter envelope, the vibrato's pitch ratios; the right channel when
    // only one is written.
    std::array<std::array<double, kChunk>, kNumBuses> busSums {};
    std::array<double, kChunk> brassEnvelopeOut {};
    std::array<double, kChunk> vibratoRatios {};
    std::array<double, kChunk> unusedRight {};
    // The twelve master phases and steps of every sample of a chunk, and the
    // 61 voices laid out across SIMD lanes.
    std::array<std::uint64_t, kChunk * MasterOscillators::kNumMasters + VoiceLanes::kRowPadding> masterPhases {}, masterSteps {};
    VoiceLanes lanes;
    bool resting = false;
    // The effects hold the settings of this tempo and of the last snapshot that moved.
    bool effectsLoaded = false;
    double effectsBpm = 0.0;
    // Set by a slice that rested, cleared by anything that could wake a stage:
    // the next slice may then rest without asking every stage again.
    bool restUndisturbed = false;
    bool brassCycles = false, stringsCycle = false; // tails going round two samples, found by the checks
    // The tempo and the pedal the control-rate settings were last loaded with.
    bool steadyControlsLoaded = false;
    double steadyBpm = 0.0;
    bool steadyPedal = false;
    bool brassCutoffKnown = false;
    double lastBrassEnvelope = 0.0, lastContour = 0.0, lastVelocityDepth = 0.0;
    int lastBrassVelocity = 0;
};
} // namespace veltrane
