#pragma once

#include "engine/ParameterSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace veltrane
{
/** The fourteen parameter groups, in layout order. */
enum class ParameterGroup : int
{
    volume, brassFilter, leftHand, misc, rightHand, vibrato, sustain,
    effects, phasing, flanger, chorus, reso, delay, accordage
};

inline constexpr int kNumParameterGroups = 14;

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

/** Value-to-text functions (display text of a float parameter). */
enum class TextKind { none, dB, sec, hz, ms, pct, centred, quarter, integer, dec2, dec4 };

/** Text-to-value functions (typed text back to a value). */
enum class ParseKind { none, plain, pct, centred, quarter, feedback, upTo2, upTo12, stages, dtime };

/** One row of the parameter table: everything that defines a parameter. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterGroup group;
    ParameterKind kind;
    RangeKind range;
    float defaultValue; // units of the range; 0/1 for a switch; an index for a choice
    const char* label;
    TextKind text;
    ParseKind parse;
    Slot slot;          // where the engine's ParameterBlock keeps it
};

inline constexpr int kNumParameters = 96;

/** The 96 parameters in layout order (the order the host lists them in). */
const std::array<ParameterSpec, kNumParameters>& parameterTable() noexcept;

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
float parseParameterText (ParseKind parse, const juce::String& text);

/** The layout handed to the parameter tree: 14 groups, each holding its rows in table order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace veltrane
