#pragma once

#include "engine/MasterOscillators.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

namespace veltrane
{
/** A tuning the twelve masters can play: a scale of twelve degrees that
    repeats at the octave 2/1, and how the keys reach it (a key map). On a
    divide-down instrument this is all a tuning can be: one frequency per
    master, every key an exact octave of its master.

    The degrees are kept as a Scala file writes them (cents with a point, or
    ratios), so that a ratio stays exact and a saved sound reads back to the
    same text. */
struct Tuning
{
    static constexpr int kDegrees = 12;
    /** Degrees 1 to 12 above the scale's first note; the 12th is the octave. */
    using Degrees = std::array<juce::String, kDegrees>;

    /** A Scala key map (.kbm) of 12 keys, or linear: which degree each key
        plays, and the key whose frequency is given. */
    struct KeyMap
    {
        juce::String name;
        int middleKey = 60;                 // plays the map's first entry
        int referenceKey = 69;
        juce::String referenceHz = "440.0"; // as written, so it reads back exactly
        /** The degree each key of the pattern plays, from the middle key up
            (0 the scale's first note; 12 and above an octave higher). */
        std::array<int, kDegrees> degrees { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

        bool operator== (const KeyMap& other) const
        {
            return name == other.name && middleKey == other.middleKey && referenceKey == other.referenceKey
                   && referenceHz == other.referenceHz && degrees == other.degrees;
        }
        bool operator!= (const KeyMap& other) const { return ! operator== (other); }
    };

    /** Shown in the tuning menu and saved with the sound. */
    juce::String name = "Equal";
    /** None: equal temperament, computed as the instrument always computed it. */
    std::optional<Degrees> degrees;
    /** None: degree 0 on C, and A4 at the TUNING frequency. */
    std::optional<KeyMap> keyMap;

    bool isDefault() const { return ! degrees.has_value() && ! keyMap.has_value(); }
    /** The scale's name, and the key map's after it when there is one. */
    juce::String displayName() const;

    bool operator== (const Tuning& other) const
    {
        return name == other.name && degrees == other.degrees && keyMap == other.keyMap;
    }
    bool operator!= (const Tuning& other) const { return ! operator== (other); }
};

/** What a tuning reading or check gives: the result, or the one line that
    says why the instrument cannot play it. */
template <typename Value>
struct TuningResult
{
    std::optional<Value> value;
    juce::String error;

    static TuningResult refuse (const juce::String& why) { return { std::nullopt, why }; }
};

namespace Tunings
{
    /** The built-in temperaments' short names (the render tool's --tuning),
        "equal" first. */
    juce::StringArray builtInIds();
    /** The menu names, in the order of builtInIds(). */
    juce::StringArray builtInNames();
    /** The built-in of that short name, with no key map. */
    std::optional<Tuning> builtIn (const juce::String& id);
    /** The short name of the built-in whose scale (name and degrees) the
        tuning plays, or "" for any other. */
    juce::String builtInIdOf (const Tuning& tuning);

    /** Reads the text of a Scala scale (.scl): a tuning with no key map,
        named by its description, or by fallbackName when that is empty. */
    TuningResult<Tuning> parseScale (const juce::String& text, const juce::String& fallbackName);
    /** Reads the text of a Scala key map (.kbm). */
    TuningResult<Tuning::KeyMap> parseKeyMap (const juce::String& text, const juce::String& name);
    /** The same from files; refusals start with the file's name. */
    TuningResult<Tuning> loadScale (const juce::File& file);
    TuningResult<Tuning::KeyMap> loadKeyMap (const juce::File& file);

    /** The frequency of each master as a multiple of A's (at TUNING 440 Hz:
        a key map's reference frequency is moved with TUNING, as A4 is without
        one); or why the tuning cannot be played. */
    TuningResult<MasterOscillators::Ratios> masterRatios (const Tuning& tuning);

    /** The saved form: one element beside the parameters, with the tuning and
        the bend range, only when either differs from the default. */
    struct Saved
    {
        Tuning tuning;
        int bendRange = 0;

        bool isDefault() const { return tuning.isDefault() && bendRange == 0; }
        bool operator== (const Saved& other) const { return tuning == other.tuning && bendRange == other.bendRange; }
        bool operator!= (const Saved& other) const { return ! operator== (other); }
    };
    /** The element's tag, "TUNING". */
    extern const juce::Identifier savedTag;
    /** The element for a setting, or an invalid tree for the default. */
    juce::ValueTree toTree (const Saved& saved);
    /** Reads the element (whole, checked as a file would be): anything the
        instrument cannot play is refused. */
    TuningResult<Saved> fromXml (const juce::XmlElement& element);
    TuningResult<Saved> fromTree (const juce::ValueTree& tree);
} // namespace Tunings
} // namespace veltrane
