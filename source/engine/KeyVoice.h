#pragma once

#include "effects/TptOnePole.h"
#include "engine/AdsrEnvelope.h"
#include "engine/CutoffLimits.h"
#include "engine/FootageGenerator.h"
#include "engine/KeyRange.h"
#include "engine/OnePoleFilter.h"
#include "engine/ParameterBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <limits>

namespace veltrane
{

/** The sound of one key: six sections formed from the nine footages, each
    with its filter, hand level, velocity law and envelope. */
class KeyVoice
{
public:
    KeyVoice (int key, const ParameterBlock* parameters) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Starts (or restarts) all six envelopes and tracks the filters to the key. */
    void noteOn (int key, int velocity) noexcept;

    /** The key went up: every envelope the pedal does not hold starts its release. */
    void noteOff() noexcept;

    /** The sustain pedal: down holds every envelope; up releases every one still sounding, also of keys held down. */
    void setSustainPedal (bool down) noexcept;

    /** Panic: every envelope falls silent at once, and a note-on not yet rendered is dropped. */
    void stopNow() noexcept;

    /** Section gains and envelope times from the current snapshot. */
    void updateVoiceControls() noexcept;

    /** Whether a section is switched on for this key's hand in the current snapshot. */
    bool isSectionOn (Section section) const noexcept;

    int getKey() const noexcept { return key; }
    /** Whether the voice sounds: from its note-on until all six envelopes have fallen idle. */
    bool isActive() const noexcept { return active; }
    /** The note and velocity of the last note-on, or -1 and 0 once the voice has fallen silent. */
    int getNote() const noexcept { return note; }
    int getVelocity() const noexcept { return velocity; }
    const AdsrEnvelope& envelope (Section s) const noexcept { return envelopes[(size_t) s]; }

    /** The clavichord's level beside the other sections. */
    static constexpr double kClavichordLevel = 0.357;

    /** The key-tracked cutoffs of the last note-on... */
    double getPianoCutoff() const noexcept { return pianoCutoff; }
    double getBassCutoff() const noexcept { return bassCutoff; }
    /** ...and where the tone filters run with them, held to the audible band. */
    double pianoFilterCutoff() const noexcept { return juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, pianoCutoff); }
    double bassFilterCutoff() const noexcept { return juce::jlimit (kLowestCutoffHz, kHighestCutoffHz, bassCutoff); }
    double getClavichordCutoff() const noexcept { return clavichordFilter.getCutoffFrequency(); }
    /** The nine footage signals of the last rendered sample (order F16 .. M2). */
    const std::array<double, kNumFootages>& getFootages() const noexcept { return oscillator.getOutputs(); }
    const OnePoleFilter& getBrassToneFilter() const noexcept { return brassToneFilter; }
    const OnePoleFilter& getCelloFilter() const noexcept { return celloFilter; }

private:
    friend class VoiceLanes; // loads and stores the per-sample state lane by lane
    // The tests' scalar model of the lanes: one key, one sample at a time, on the same state.
    friend struct KeyVoiceReferenceModel;
    using Tpt = TptOnePole;

    int key;
    bool leftHand;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    FootageGenerator oscillator;
    const ParameterBlock* parameters;

    int note = -1;
    int velocity = 0;
    bool active = false;
    bool pedalDown = false;
    std::array<AdsrEnvelope, kNumSections> envelopes;

    Tpt pianoToneFilter, pianoPhaseFilter, clavichordFilter, bassFilter;
    // Velocity factor of the percussive and brass sections for the current note and snapshot.
    double noteVelocityGain = 1.0;
    double clavichordCompensation = 1.0;

    // Switch state of each section for this key's hand, refreshed with the snapshot.
    std::array<bool, kNumSections> sectionOn {};

    double sectionMix (Section s, const std::array<double, kNumFootages>& q) const noexcept
    {
        return parameters->mix (s).of (q);
    }

    double pianoCutoff = 600.0;
    double bassCutoff = 100.0;
    OnePoleFilter celloFilter, brassToneFilter;

    /** A level in dB as a gain, remembered: the 61 voices ask for the same
        twelve levels at every control update, and a power function each time
        would cost more than the rest of the update. The same value either way. */
    struct RememberedGain
    {
        double db = std::numeric_limits<double>::quiet_NaN(), gain = 0.0;
        double of (double newDb) noexcept;
    };
    std::array<RememberedGain, 12> rememberedGains {};

    // Section gains (linear), refreshed every control update.
    double bassGain = 0.0;
    double brassGainLeft = 0.0, brassGainRight = 0.0;
    double pianoGainLeft = 0.0, pianoGainRight = 0.0;
    double pianosGain = 0.0;
    double clavichordGainLeft = 0.0, clavichordGainRight = 0.0;
    double celloGainLeft = 0.0, celloGainRight = 0.0;
    double violinGainLeft = 0.0, violinGainRight = 0.0;
};
} // namespace veltrane
