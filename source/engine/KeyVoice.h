#pragma once

#include "effects/TptOnePole.h"
#include "engine/AdsrEnvelope.h"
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
/** What one voice adds to the four section buses in one sample. */
struct VoiceOutput
{
    double bass = 0.0;
    double brass = 0.0;
    double pianos = 0.0;
    double strings = 0.0;
};

/** The sound of one key: six sections formed from the nine footages, each
    with its filter, hand level, velocity law and envelope. */
class KeyVoice
{
public:
    KeyVoice (int key, const std::uint32_t* masterPhases, const ParameterBlock* parameters) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Starts (or restarts) all six envelopes and tracks the filters to the key. */
    void noteOn (int key, int velocity) noexcept;

    /** Section gains and envelope times from the current snapshot. */
    void updateVoiceControls() noexcept;

    /** One sample for an active voice; increment is the master step of this sample. */
    VoiceOutput renderVoice (std::uint32_t increment) noexcept;

    /** Whether a section is switched on for this key's hand in the current snapshot. */
    bool isSectionOn (Section section) const noexcept;

    int getKey() const noexcept { return key; }
    AdsrEnvelope& envelope (Section s) noexcept { return envelopes[(size_t) s]; }
    const AdsrEnvelope& envelope (Section s) const noexcept { return envelopes[(size_t) s]; }

    int note = -1;
    int velocity = 0;
    bool active = false;
    std::array<AdsrEnvelope, kNumSections> envelopes;
    bool pedalDown = false;

    double getPianoCutoff() const noexcept { return pianoCutoff; }
    double getBassCutoff() const noexcept { return bassCutoff; }
    double getClavichordCutoff() const noexcept { return clavichordFilter.getCutoffFrequency(); }
    /** The nine footage signals of the last rendered sample (order F16 .. M2). */
    const std::array<double, kNumFootages>& getFootages() const noexcept { return oscillator.getOutputs(); }
    const OnePoleFilter& getBrassToneFilter() const noexcept { return brassToneFilter; }
    const OnePoleFilter& getCelloFilter() const noexcept { return celloFilter; }

private:
    friend class VoiceLanes; // loads and stores the per-sample state lane by lane
    using Tpt = TptOnePole;

    int key;
    bool leftHand;
    juce::dsp::ProcessSpec spec { 48000.0, 0, 0 };
    FootageGenerator oscillator;
    const ParameterBlock* parameters;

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
