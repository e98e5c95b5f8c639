#pragma once

#include "effects/EffectBus.h"
#include "engine/ParameterBlock.h"
#include "engine/ParameterSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace veltrane
{
/** The fourteen parameter groups, in layout order. */
enum class ParameterGroup : int
{
    volume, brassFilter, leftHand, misc, rightHand, vibrato, sustain,
    effects, phasing, flanger, chorus, reso, delay, accordage
};

inline constexpr int kNumParameterGroups = static_cast<int> (ParameterGroup::accordage) + 1;

struct GroupSpec
{
    const char* id;
    const char* name;
};

const std::array<GroupSpec, kNumParameterGroups>& parameterGroups() noexcept;

enum class ParameterKind { floating, boolean, choice };

/** The value ranges of the float parameters. */
enum class RangeKind { none, vol, time, cutoff, unit, emph, clav, vibSpeed, asym, stages,
                       lfo, spread, color, feedback, gain, pattern, dtime, dfeed, tune };

/** How a float value reads as text. Typed text reads back through the same
    kind (a percentage as a percentage), then the row's range limits it. */
enum class TextKind { none, dB, sec, hz, ms, pct, centred, quarter, integer, dec2, dec4 };

/** The hand a section switch lets a section sound on. */
enum class Hand { left, right };

/** A switch that lets one section sound on one hand. */
struct SectionSwitchRole
{
    Hand hand;
    Section section;
};

/** The effects a switch can put into the sound. */
enum class EffectKind { vibrato, phasing, flanger, chorus, reso, delay };

/** A bus passes one of the sweeping effects at a time; the resonator and the delay stack freely. */
constexpr bool isModulationEffect (EffectKind effect) noexcept
{
    return effect == EffectKind::phasing || effect == EffectKind::flanger || effect == EffectKind::chorus;
}

/** A switch that puts an effect into the sound: into one bus (a send), or
    into the whole instrument (no bus: the vibrato). */
struct EffectSwitchRole
{
    EffectKind effect;
    std::optional<Bus> bus;
};

/** One of the two forms of a rate that a SYNC switch chooses between: the
    free one, in its own units, or the synced one, a note division. */
struct SyncRole
{
    Slot syncSwitch; // the SYNC switch
    Slot partner;    // the other form, which the switch swaps in for this one
    bool synced;     // this form plays while the switch is on
};

/** One of two switches of which exactly one is on (an LFO's wave). */
struct RadioRole
{
    Slot partner;
    bool leads; // a saved state with both or neither on keeps this one's state
};

/** One row of the parameter table: everything that defines a parameter,
    and what it is for the host, the panel and the tools. */
struct ParameterSpec
{
    const char* id = "";
    const char* name = "";
    ParameterGroup group = ParameterGroup::volume;
    ParameterKind kind = ParameterKind::floating;
    Slot slot = Slot {}; // where the engine's ParameterBlock keeps it
    RangeKind range = RangeKind::none;
    float defaultValue = 0.0f; // units of the range; 0/1 for a switch; an index for a choice
    const char* label = "";
    TextKind text = TextKind::none;

    bool automatable = true; // hosts offer it for automation
    bool learnable = true;   // the panel offers to learn a controller for it
    std::optional<SectionSwitchRole> sectionSwitch;
    std::optional<EffectSwitchRole> effectSwitch;
    std::optional<SyncRole> sync;
    std::optional<RadioRole> radio;
};

/** One parameter per slot of the engine's block. */
inline constexpr int kNumParameters = kNumSlots;

/** The parameters in layout order (the order the host lists them in). */
const std::array<ParameterSpec, kNumParameters>& parameterTable() noexcept;

/** The row that names a slot. */
const ParameterSpec& parameterInSlot (Slot slot) noexcept;

/** The row of an id, or nullptr. */
const ParameterSpec* findParameter (const juce::String& id) noexcept;

/** The note-division choices of the two tempo-synced parameters. */
const juce::StringArray& noteDivisionNames();

/** The range of a float row, with its interval and skew. */
juce::NormalisableRange<float> makeRange (RangeKind range);

/** Text read as a number from its start, as the framework reads it, except that
    "nan" is no number: a NaN passes every limit and range and would jam the
    filters it reaches, so it reads as 0 like any other text that is no number. */
double numberFromText (const juce::String& text);

juce::String parameterText (TextKind text, float value);

/** Typed text read back as a value in the units of the range: the inverse of
    parameterText, which the parameter's range then limits. */
float parseParameterText (TextKind text, const juce::String& typed);

/** The layout handed to the parameter tree: 14 groups, each holding its rows in table order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace veltrane
