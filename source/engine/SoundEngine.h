#pragma once

#include "effects/ChorusEffect.h"
#include "effects/EffectRouter.h"
#include "effects/Lfo.h"
#include "effects/ResonatorEffect.h"
#include "effects/StringEnsemble.h"
#include "engine/AdsrEnvelope.h"
#include "engine/BrassLadderFilter.h"
#include "engine/KeyVoice.h"
#include "engine/MasterOscillators.h"
#include "engine/ParameterBlock.h"
#include "engine/StringsCrossover.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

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

    KeyVoice& voiceForKey (int key) noexcept { return voices[(size_t) (key - kLowestKey)]; }
    const KeyVoice& voiceForKey (int key) const noexcept { return voices[(size_t) (key - kLowestKey)]; }

    const ParameterBlock& getParameters() const noexcept { return *parameters; }
    const MasterOscillators& getMasterOscillators() const noexcept { return masterOscillators; }
    const BrassLadderFilter& getBrassFilter() const noexcept { return brassFilter; }
    double getVibratoRatio() const noexcept { return vibratoRatio; }
    double getVibratoRate() const noexcept { return vibratoLfo.frequency; }
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    int countActiveVoices() const noexcept;

    // Fields the processor and the dispatch touch directly.
    int heldNoteCount = 0;
    AdsrEnvelope brassEnvelope;
    int brassTriggerVelocity = 127;
    double hostBpm = 120.0;
    bool delaySync = false;   // follows the DelaySync parameter at every control update
    bool vibratoSync = false; // follows the vibraSync parameter at every control update
    double tuning = 440.0;

private:
    StereoSample mixOutput (SectionSignals sums, double mainGain) noexcept;

    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    bool sustainPedal = false;
    MasterOscillators masterOscillators;
    double vibratoRatio = 1.0;
    BrassLadderFilter brassFilter;
    std::vector<KeyVoice> voices;
    ParameterBlock* parameters;
    Lfo vibratoLfo;
    StringEnsemble ensemble;
    StringsCrossover stringsCrossover;
    juce::dsp::IIR::Filter<double> stringsBandPass;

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
};
} // namespace veltrane
